/*
 * Tests FtpUploadFile against a local FTP server started once for the suite, judging each call by
 * the commands the server logs and the files in its root folder. CCommandWatch reads only the log
 * text added since it was made, so each case sees just its own commands, split into the client
 * port and the command line. The cases check the order of CWD, MKD and STOR, that one connection
 * and one login do a whole upload, and that a failing call stores nothing, sends no DELE, keeps
 * the local file and leaves no temp file.
 */
#include "net/ftp_upload.h"

#include "net/curl_library.h"
#include "support/local_server.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// A namespace-scope object, so it exists from before the first test until the program ends.
const CCurlLibrary g_curlLibrary;

// The account every upload logs in with; the refused case uses another password and gets 530.
const std::string kUser = "user";
const std::string kPassword = "secret";

// One FTP server for the whole suite. Its root is ftp/ in the folder; ftp/locked is a folder
// nobody may create anything in.
struct SFtpServer {
    // m_folder is declared before m_server, so it is built first and its paths are ready when the
    // server is started with them.
    SFtpServer()
        : m_server("ftp_server.py", {"--root", m_folder / "ftp", "--log", m_folder / "ftp.log"})
    {
    }

    CScratchFolder m_folder;
    CLocalServer m_server;
};

// One command the server received: the client's port tells the connections apart.
struct SCommand {
    std::string m_client;
    std::string m_line;
};

// The commands the server's log gained since the object was made.
class CCommandWatch {
public:
    explicit CCommandWatch(std::string path) : m_log(std::move(path)) {}

    std::vector<SCommand> NewCommands() const
    {
        std::istringstream lines(m_log.NewText());
        std::vector<SCommand> commands;
        for (std::string line; std::getline(lines, line);) {
            // A line without a space gives npos; substr(0, npos) is then the whole line and npos +
            // 1 wraps to 0, so m_line is the whole line as well.
            const std::size_t space = line.find(' ');
            commands.push_back({line.substr(0, space), line.substr(space + 1)});
        }
        return commands;
    }

    // The logins and the directory and store commands, in the order they came.
    std::vector<std::string> NewTransferCommands() const
    {
        std::vector<std::string> lines;
        for (const SCommand& command : NewCommands()) {
            for (const char* verb : {"USER ", "CWD ", "MKD ", "STOR "}) {
                // rfind at position 0 only matches at the start, a starts-with test; PASS is not
                // among the verbs, so the expected lists never hold the password.
                if (command.m_line.rfind(verb, 0) == 0)
                    lines.push_back(command.m_line);
            }
        }
        return lines;
    }

private:
    CLogWatch m_log;
};

class FtpUploadFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("no_proxy", "*", 1);
        s_server = std::make_unique<SFtpServer>();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    static std::string Location(const std::string& path)
    {
        // The path is appended after a '/', so Location("") ends in '/' with nothing after it.
        return "ftp://" + s_server->m_server.GetAddress() + "/" + path;
    }
    static std::string OnServer(const std::string& path)
    {
        return s_server->m_folder / ("ftp/" + path);
    }
    static CCommandWatch WatchCommands() { return CCommandWatch(s_server->m_folder / "ftp.log"); }

    // A local public key file to send.
    std::string LocalFile(const std::string& content)
    {
        // Every call writes the same public.key in the test's scratch folder, so the file sent
        // holds the latest content given.
        const std::string path = m_scratch / "public.key";
        WriteWholeFile(path, content);
        return path;
    }

    static std::unique_ptr<SFtpServer> s_server;
    CScratchFolder m_scratch;
};

std::unique_ptr<SFtpServer> FtpUploadFileTest::s_server;

TEST_F(FtpUploadFileTest, WalksTheDirectoriesByAbsolutePathThenStoresOnceOverOneLogin)
{
    // With /pub made beforehand, the first case finds /pub and must make only /pub/keys.
    ASSERT_EQ(::mkdir(OnServer("pub").c_str(), 0755), 0);
    struct SCase {
        std::string m_path;
        std::vector<std::string> m_commands;
        std::string m_storedAt;
    } cases[] = {
        // /pub exists, /pub/keys does not.
        {"pub/keys/k.txt",
         {"CWD /pub", "CWD /pub/keys", "MKD /pub/keys", "CWD /pub/keys", "STOR /pub/keys/k.txt"},
         "pub/keys/k.txt"},
        {"top.txt", {"STOR /top.txt"}, "top.txt"},
        // An empty segment is a directory step of its own.
        {"e//f.txt", {"CWD /e", "MKD /e", "CWD /e", "CWD /e/", "STOR /e//f.txt"}, "e/f.txt"},
        {"sp ace/#h/k 1%.txt",
         {"CWD /sp ace", "MKD /sp ace", "CWD /sp ace", "CWD /sp ace/#h", "MKD /sp ace/#h",
          "CWD /sp ace/#h", "STOR /sp ace/#h/k 1%.txt"},
         "sp ace/#h/k 1%.txt"},
    };
    // Traced for pub/keys/k.txt: CWD /pub works, CWD /pub/keys fails, so MKD /pub/keys and a
    // second CWD follow, then STOR with the full absolute path.
    for (const SCase& expected : cases) {
        SCOPED_TRACE(expected.m_path);
        const std::string content = "key for " + expected.m_path + "\n";
        const CCommandWatch watch = WatchCommands();
        EXPECT_TRUE(FtpUploadFile(Location(expected.m_path), LocalFile(content), kUser, kPassword));

        // One USER line at the front means one login for the whole walk and store.
        std::vector<std::string> commands {"USER " + kUser};
        commands.insert(commands.end(), expected.m_commands.begin(), expected.m_commands.end());
        EXPECT_EQ(watch.NewTransferCommands(), commands);
        std::set<std::string> connections;
        for (const SCommand& command : watch.NewCommands())
            connections.insert(command.m_client);
        // Every command from a single client port means the directory walk and the store shared
        // one connection.
        EXPECT_EQ(connections.size(), 1u);
        // For e//f.txt the empty segment is just a CWD of /e/, so the file lands at e/f.txt on
        // disk.
        EXPECT_EQ(ReadWholeFile(OnServer(expected.m_storedAt)), content);
    }
}

TEST_F(FtpUploadFileTest, ReplacesTheFileStoredBefore)
{
    ASSERT_TRUE(FtpUploadFile(Location("again.txt"), LocalFile("first"), kUser, kPassword));
    ASSERT_TRUE(FtpUploadFile(Location("again.txt"), LocalFile("second"), kUser, kPassword));
    EXPECT_EQ(ReadWholeFile(OnServer("again.txt")), "second");
}

TEST_F(FtpUploadFileTest, LogsInAnonymously)
{
    const CCommandWatch watch = WatchCommands();
    ASSERT_TRUE(FtpUploadFile(Location("anon/k.txt"), LocalFile("key"), "anonymous", "me@home"));
    EXPECT_EQ(watch.NewTransferCommands().front(), "USER anonymous");
    EXPECT_EQ(ReadWholeFile(OnServer("anon/k.txt")), "key");
}

TEST_F(FtpUploadFileTest, FailsStoringNothingAndSaysWhy)
{
    const std::string local = LocalFile("key");
    const std::string address = s_server->m_server.GetAddress();
    struct SCase {
        std::string m_location;
        std::string m_localPath;
        std::string m_password;
        std::string m_reason; // what the reason begins with: all of it but for libcurl's own words
        bool m_bConnects;
        bool m_bTriesStore = false;
    } cases[] = {
        {Location("refused/k.txt"), local, "wrong",
         "cannot enter or make the folder /refused: Access denied: 530", true},
        // A folder that may not be made ends the call before any store.
        {Location("locked/new/k.txt"), local, kPassword,
         "cannot enter or make the folder /locked/new", true},
        {Location("locked/k.txt"), local, kPassword,
         "cannot store locked/k.txt: Failed FTP upload: 550", true, true},
        // A trailing '/' leaves no file name to store under.
        {Location("t/b/"), local, kPassword,
         "cannot store t/b/: Uploading to a URL without a file name", true},
        {Location("missing/k.txt"), m_scratch / "missing.key", kPassword,
         "cannot read " + m_scratch / "missing.key", false},
        {Location("folder/k.txt"), m_scratch.Path(), kPassword, "cannot read " + m_scratch.Path(),
         false},
        {"FTP://" + address + "/k.txt", local, kPassword, "not an ftp URL with a path", false},
        {"http://" + address + "/k.txt", local, kPassword, "not an ftp URL with a path", false},
        {Location(""), local, kPassword, "not an ftp URL with a path", false},
        {"ftp://" + address, local, kPassword, "not an ftp URL with a path", false},
        // A line end would end the command and start one of the location's making.
        {Location("x\r\nDELE again.txt\r\nCWD /k.txt"), local, kPassword,
         "the FTP location or account holds a control character", false},
        {Location("k.txt"), local, "secret\r\nDELE again.txt",
         "the FTP location or account holds a control character", false},
        // Nothing listens there: the port after the host is the one used.
        {"ftp://127.0.0.1:1/k.txt", local, kPassword,
         "cannot store k.txt: Failed to connect to 127.0.0.1 port 1", false},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.m_location + " " + test.m_localPath);
        const CCommandWatch watch = WatchCommands();
        std::string reason;
        EXPECT_FALSE(
            FtpUploadFile(test.m_location, test.m_localPath, kUser, test.m_password, &reason));
        // Only the prefix is compared, so whatever libcurl adds after it does not matter.
        EXPECT_EQ(reason.substr(0, test.m_reason.size()), test.m_reason);
        const std::vector<SCommand> commands = watch.NewCommands();
        // Cases rejected before any connection, such as the bad URLs, the control characters and
        // port 1 where nothing listens, must leave the log empty.
        EXPECT_EQ(!commands.empty(), test.m_bConnects);
        int stores = 0;
        for (const SCommand& command : commands) {
            stores += command.m_line.rfind("STOR ", 0) == 0;
            // No command may start with DELE; the two cases with line ends in the location or
            // password would otherwise send one.
            EXPECT_NE(command.m_line.rfind("DELE", 0), 0u) << command.m_line;
        }
        // Only the locked/k.txt case reaches a STOR; every other failure must end before storing.
        EXPECT_EQ(stores, test.m_bTriesStore ? 1 : 0);
        EXPECT_EQ(ReadWholeFile(local), "key");
        // Reading a missing file or a folder must also clean up any temp file the call made.
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
    }
    // Nothing was made or stored on the server by the failed cases; t/b exists from the
    // trailing-slash case but stays empty.
    EXPECT_FALSE(PathExists(OnServer("refused")));
    EXPECT_FALSE(PathExists(OnServer("locked/new")));
    EXPECT_FALSE(PathExists(OnServer("locked/k.txt")));
    EXPECT_EQ(EntriesOf(OnServer("t/b")), std::vector<std::string>());
}

} // namespace
