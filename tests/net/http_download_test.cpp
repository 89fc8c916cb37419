/*
 * Tests HttpDownloadFile against local plain and TLS web servers started once for the suite, and
 * CompareFiles on scratch files. A download gives back a CTempFile in the test's temp folder that
 * removes its file when it goes away. The tests check the request line and no-cache headers the
 * server logged, the body stored up to the one-mebibyte cap, failures that leave no temp file and
 * give a fixed reason, a stop from the progress callback, trust only through a given CA file, and
 * no redirect from https to http.
 */
#include "net/http_download.h"

#include "net/curl_library.h"
#include "support/child_process.h"
#include "support/local_server.h"
#include "support/scratch_folder.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const CCurlLibrary g_curlLibrary;

// One plain and one TLS web server for the whole suite, serving the same folder of files. Each
// logs the requests it gets to its own file.
struct SWebServers {
    // Both servers get the www path while it is being made in the body, so they share one folder
    // of files but log to separate files.
    SWebServers()
        : m_http("http_server.py", {"--root", m_folder / "www", "--log", m_folder / "http.log"}),
          m_https("http_server.py", {"--root", m_folder / "www", "--log", m_folder / "https.log",
                                     "--tls", m_folder / "tls"})
    {
        ::mkdir((m_folder / "www").c_str(), 0755);
    }

    CScratchFolder m_folder;
    CLocalServer m_http;
    CLocalServer m_https;
};

std::int32_t Now()
{
    // The time passes through uint32 to int32 so it compares with the dummy number, which atoi
    // reads as an int.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
}

std::string FirstLineOf(const std::string& text)
{
    // With no newline, find gives npos and the whole text comes back.
    return text.substr(0, text.find('\n'));
}

class HttpDownloadFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Requests for 127.0.0.1 must reach the test servers, never a proxy of the machine.
        ::setenv("no_proxy", "*", 1);
        s_servers = std::make_unique<SWebServers>();
    }
    static void TearDownTestSuite() { s_servers.reset(); }

    static std::string Http(const std::string& path)
    {
        return "http://" + s_servers->m_http.GetAddress() + "/" + path;
    }
    static std::string Https(const std::string& path)
    {
        return "https://" + s_servers->m_https.GetAddress() + "/" + path;
    }
    static std::string Served(const std::string& name)
    {
        return s_servers->m_folder / ("www/" + name);
    }
    static std::string HttpLog() { return s_servers->m_folder / "http.log"; }
    static std::string TestCa() { return s_servers->m_folder / "tls/ca.pem"; }

    static std::unique_ptr<SWebServers> s_servers;
    // The temp folder the downloads go to, fresh for each test.
    CScratchFolder m_scratch;
};

std::unique_ptr<SWebServers> HttpDownloadFileTest::s_servers;

TEST_F(HttpDownloadFileTest, AsksForThePathWithItsQueryAndTheTimeBypassingCaches)
{
    WriteWholeFile(Served("k.txt"), "key\n");
    ::mkdir(Served("dir").c_str(), 0755);
    WriteWholeFile(Served("dir/k.txt"), "other key\n");
    struct SCase {
        std::string m_path;
        std::string m_requestStart;
        std::string m_body;
    } cases[] = {
        {"k.txt", "GET /k.txt?dummy=", "key\n"},
        {"dir/k.txt?v=2", "GET /dir/k.txt?v=2?dummy=", "other key\n"},
    };
    for (const SCase& expected : cases) {
        SCOPED_TRACE(expected.m_path);
        const CLogWatch log(HttpLog());
        const std::int32_t before = Now();
        const CTempFile file = HttpDownloadFile(Http(expected.m_path));
        const std::int32_t after = Now();
        ASSERT_TRUE(file);
        EXPECT_EQ(ReadWholeFile(file.GetPath()), expected.m_body);

        const std::string request = log.NewText();
        const std::string line = FirstLineOf(request);
        ASSERT_EQ(line.rfind(expected.m_requestStart, 0), 0u) << line;
        // atoi reads the digits after the prefix and stops at the space before HTTP/1.1.
        const std::int32_t dummy = std::atoi(line.c_str() + expected.m_requestStart.size());
        // Rebuilding the line from the parsed number checks that only plain digits sit between the
        // prefix and " HTTP/1.1".
        EXPECT_EQ(line, expected.m_requestStart + std::to_string(dummy) + " HTTP/1.1");
        // The dummy value must be the time the request was made, so it lies between the clock
        // readings taken just before and after.
        EXPECT_LE(before, dummy);
        EXPECT_LE(dummy, after);
        // The header lines are searched with '\n' on both sides, so each must be a whole line of
        // the logged request.
        EXPECT_NE(request.find("\nCache-Control: no-cache\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\nPragma: no-cache\n"), std::string::npos) << request;
    }
}

TEST_F(HttpDownloadFileTest, StoresTheBodyAsItCameUpToOneMebibyte)
{
    // kMaxDownloadBytes is the cap; the over-1mib file is 100000 bytes longer and must be cut to
    // exactly the cap.
    const std::string oneMebibyte(kMaxDownloadBytes, 'm');
    WriteWholeFile(Served("1023"), std::string(1023, 'x'));
    WriteWholeFile(Served("1mib"), oneMebibyte);
    WriteWholeFile(Served("over-1mib"), oneMebibyte + std::string(100000, 'o'));
    WriteWholeFile(Served("target"), "after a redirect");
    struct SCase {
        std::string m_path;
        std::string m_body;
    } cases[] = {
        {"1023", std::string(1023, 'x')},
        {"1mib", oneMebibyte},
        {"over-1mib", oneMebibyte},
        // A body that breaks off is kept as far as it came.
        {"broken", "0123456789"},
        {"redirect-to/target", "after a redirect"},
    };
    for (const SCase& expected : cases) {
        SCOPED_TRACE(expected.m_path);
        std::string path;
        {
            // The file lives only in this block, so the check after it shows the temp file is gone
            // once the CTempFile is.
            const CTempFile file = HttpDownloadFile(Http(expected.m_path));
            ASSERT_TRUE(file);
            path = file.GetPath();
            // Every download must land in this test's temp folder, which CountTempFiles inspects
            // in the failure tests.
            EXPECT_EQ(path.rfind(m_scratch.TempFolder(), 0), 0u) << path;
            EXPECT_TRUE(ReadWholeFile(path) == expected.m_body)
                << ReadWholeFile(path).size() << " bytes stored";
        }
        EXPECT_FALSE(PathExists(path));
    }
}

TEST_F(HttpDownloadFileTest, StoresAnErrorPageAsABody)
{
    const CTempFile file = HttpDownloadFile(Http("no-such-key.txt"));
    ASSERT_TRUE(file);
    // A 404 answer is still a body: the download succeeds and the page text is stored.
    EXPECT_NE(ReadWholeFile(file.GetPath()).find("404"), std::string::npos);
}

TEST_F(HttpDownloadFileTest, FailsLeavingNoFileAndSaysWhy)
{
    const CLogWatch log(HttpLog());
    const std::string server = s_servers->m_http.GetAddress();
    const std::string notHttp = "not an http or https URL";
    const struct {
        std::string m_url;
        std::string m_reason;
    } cases[] = {
        {Http("empty"), "the answer from " + Http("empty") + " is empty"},
        // redirects without end
        {Http("loop"), "Number of redirects hit maximum amount (127.0.0.1 port " +
                           std::to_string(s_servers->m_http.GetPort()) + ")"},
        {"HTTP://" + server + "/k.txt", notHttp},
        {"http://" + server, notHttp},
        {"http://" + server + "/", notHttp},
        {"ftp://" + server + "/k.txt", notHttp},
        // nothing listens there
        {"http://127.0.0.1:1/k.txt", "Couldn't connect to server (127.0.0.1 port 1)"},
        {"http://me@" + server + "/k.txt",
         "cannot prepare the request for http://me@" + server + "/k.txt"},
        // A line end would end the request line and start a header of the URL's making.
        {Http("k.txt\r\nX-Injected: 1"), notHttp},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        std::string error;
        // The empty braces give no CA file, so only the plain server is used by these cases.
        EXPECT_FALSE(HttpDownloadFile(url, {}, &error));
        EXPECT_EQ(error, reason);
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
    }
    // The request with a line end never reached the server as a header.
    EXPECT_EQ(log.NewText().find("X-Injected"), std::string::npos);
}

// The progress callback is asked while the server has not answered yet; a stop ends the transfer
// there and keeps nothing. Were it not stopped, the download would succeed once the server answers.
TEST_F(HttpDownloadFileTest, StopsWhenTheProgressCallbackSaysSoKeepingNothing)
{
    WriteWholeFile(Served("k.txt"), "key\n");
    const CLogWatch log(HttpLog());
    int asked = 0;
    const ProgressCallback stopOnceAsked = [&](std::uint64_t done, std::uint64_t total) {
        // Done and total must stay zero on every call, since the server has sent nothing yet.
        EXPECT_EQ(done, 0U);
        EXPECT_EQ(total, 0U);
        // Asked again while the request waits at the server: the transfer had started.
        return ++asked < 3 || log.NewText().empty();
    };
    std::string error;
    EXPECT_FALSE(HttpDownloadFile(Http("delay/10/k.txt"), {}, &error, stopOnceAsked));
    EXPECT_EQ(error, "the transfer was stopped");
    EXPECT_GE(asked, 3);
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(HttpDownloadFileTest, FailsLeavingNoFileWhenTheBodyCannotBeWritten)
{
    WriteWholeFile(Served("4k"), std::string(4096, 'k'));
    // With a 1000-byte file size limit the 4096-byte body cannot be written; the lambda is true
    // only if the download then fails.
    EXPECT_TRUE(RunWithFileSizeLimit(1000, [&] { return !HttpDownloadFile(Http("4k")); }));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(HttpDownloadFileTest, TrustsAServerOnlyThroughTheGivenAuthority)
{
    WriteWholeFile(Served("k.txt"), "key\n");

    {
        const CTempFile trusted = HttpDownloadFile(Https("k.txt"), TestCa());
        ASSERT_TRUE(trusted);
        EXPECT_EQ(ReadWholeFile(trusted.GetPath()), "key\n");
    }
    // Without the test CA file the TLS server's certificate is not trusted and the download fails.
    EXPECT_FALSE(HttpDownloadFile(Https("k.txt")));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(HttpDownloadFileTest, NeverFollowsARedirectFromHttpsToHttp)
{
    WriteWholeFile(Served("k.txt"), "key\n");
    const CLogWatch log(HttpLog());
    EXPECT_FALSE(HttpDownloadFile(Https("redirect-to/" + Http("k.txt")), TestCa()));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
    // An empty plain-server log shows the http target was never even requested.
    EXPECT_EQ(log.NewText(), "");
}

TEST(CompareFiles, TellsWhetherTwoFilesHoldTheSameBytes)
{
    CScratchFolder scratch;
    const std::string twoReads(2046, 'r');
    struct SCase {
        std::optional<std::string> m_a;
        std::optional<std::string> m_b;
        bool m_bSame;
    } cases[] = {
        {"", "", true},
        {twoReads, twoReads, true},
        {"key", "key", true},
        {twoReads, twoReads + "r", false},
        {"ke", "key", false},
        {twoReads + "a", twoReads + "b", false},
        {"key", std::nullopt, false},
        {std::nullopt, "key", false},
    };
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const SCase& test = cases[at];
        SCOPED_TRACE(at);
        const std::string a = scratch / "a";
        const std::string b = scratch / "b";
        ::unlink(a.c_str());
        ::unlink(b.c_str());
        if (test.m_a)
            WriteWholeFile(a, *test.m_a);
        if (test.m_b)
            WriteWholeFile(b, *test.m_b);
        EXPECT_EQ(CompareFiles(a, b), test.m_bSame);
        // Both orders are checked, so a missing or longer file fails whichever side it is on.
        EXPECT_EQ(CompareFiles(b, a), test.m_bSame);
    }
}

} // namespace
