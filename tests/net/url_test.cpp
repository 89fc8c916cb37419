#include "net/url.h"

#include <gtest/gtest.h>

namespace {

// The scheme lists below are what a row passes to ParseUrl as the schemes the caller takes; a URL
// whose scheme is not in the list is rejected even when it is otherwise well formed.
const std::initializer_list<std::string_view> kFtp {kFtpScheme};
const std::initializer_list<std::string_view> kWeb {kHttpScheme, kHttpsScheme};

// One expected outcome per row. When m_bParsed is false, only m_url, m_schemes and m_bHttp are
// looked at, because the loop skips the rest.
struct SUrlCase {
    std::string m_url;
    std::initializer_list<std::string_view> m_schemes;
    bool m_bParsed;
    std::string m_scheme;
    std::string m_host;
    // The port ParseUrl should report. When the URL writes none, or an empty one, it is the
    // scheme's default, as the rows show: 21, 80 or 443.
    std::uint16_t m_nPort;
    std::string m_path;
    // For ftp:// rows only: the directories and file name the path splits into.
    std::vector<std::string> m_directories;
    std::string m_fileName;
    bool m_bHttp;
};

// Builds a row that ParseUrl must refuse. The empty fields are never compared.
SUrlCase Rejected(std::string url, std::initializer_list<std::string_view> schemes, bool http)
{
    return {std::move(url), schemes, false, "", "", 0, "", {}, "", http};
}

SUrlCase Web(std::string url, std::string scheme, std::string host, std::uint16_t port,
             std::string path)
{
    return {std::move(url),
            kWeb,
            true,
            std::move(scheme),
            std::move(host),
            port,
            std::move(path),
            {},
            "",
            true};
}

SUrlCase Ftp(std::string url, std::string host, std::uint16_t port, std::string path,
             std::vector<std::string> directories, std::string fileName)
{
    return {std::move(url),
            kFtp,
            true,
            "ftp://",
            std::move(host),
            port,
            std::move(path),
            std::move(directories),
            std::move(fileName),
            false};
}

TEST(ParseUrl, CutsUrlsAsTheUserTypedThem)
{
    const std::string longPath(1023 - std::string("http://h/").size(), 'x');
    // SplitRemotePath cuts at the last '/' that has text after it. So "a/b/" gives directories
    // {"a"} and file "b/", and an empty segment stays as an empty directory name: "a//b" gives
    // {"a", ""}.
    const SUrlCase cases[] = {
        Ftp("ftp://host/pub/keys/k.txt", "host", 21, "pub/keys/k.txt", {"pub", "keys"}, "k.txt"),
        Ftp("ftp://host:2121/k.txt", "host", 2121, "k.txt", {}, "k.txt"),
        Ftp("ftp://host/a/b/", "host", 21, "a/b/", {"a"}, "b/"),
        Ftp("ftp://host/a//b", "host", 21, "a//b", {"a", ""}, "b"),
        Ftp("ftp://host/f", "host", 21, "f", {}, "f"),
        Ftp("ftp://host//k", "host", 21, "/k", {""}, "k"),
        Web("http://host/~me/k.txt", "http://", "host", 80, "~me/k.txt"),
        Web("https://host:8443/k", "https://", "host", 8443, "k"),
        Web("https://host/k", "https://", "host", 443, "k"),
        // Nothing is decoded or recognised beyond the first '/' and the port.
        Web("http://me@host/k", "http://", "me@host", 80, "k"),
        Web("http://host/k?x=1", "http://", "host", 80, "k?x=1"),
        Web("http://host/a:b", "http://", "host", 80, "a:b"),
        Web("http://Host/%41", "http://", "Host", 80, "%41"),
        // The port is a number from 1 to 65535, leading zeros allowed; an empty one is the
        // scheme's default.
        Web("http://host:65535/k", "http://", "host", 65535, "k"),
        Web("http://host:08080/k", "http://", "host", 8080, "k"),
        Web("http://host:/k", "http://", "host", 80, "k"),
        Web("https://host:/k", "https://", "host", 443, "k"),
        Web("http://h/" + longPath, "http://", "h", 80, longPath),
        // Rejected: prefixes in another case, no path, a scheme the caller does not take, too long.
        Rejected("HTTP://host/k", kWeb, false),
        Rejected("Ftp://host/f", kFtp, false),
        Rejected("http://host", kWeb, true),
        Rejected("http://host/", kWeb, true),
        Rejected("https://host:8443/", kWeb, true),
        Rejected("ftp://host", kFtp, false),
        Rejected("ftp://host/", kFtp, false),
        Rejected("https://host/k", kFtp, true),
        Rejected("ftp://host/k", kWeb, false),
        Rejected("", kWeb, false),
        Rejected("http://h/" + longPath + "x", kWeb, true),
        // Any other port text: once read as atoi does and cut to 16 bits, each of these reached a
        // port other than the one written (8080, 4464, 81, 65535, 8080, 0).
        Rejected("http://host:73616/k", kWeb, true),
        Rejected("http://host:70000/k", kWeb, true),
        Rejected("http://host: 81x/k", kWeb, true),
        Rejected("http://host:-1/k", kWeb, true),
        Rejected("http://host:8080:90/k", kWeb, true),
        Rejected("http://host:8080abc/k", kWeb, true),
        Rejected("http://host:0/k", kWeb, true),
        Rejected("ftp://host:99999999999999999999/k", kFtp, false),
    };
    for (const SUrlCase& expected : cases) {
        SCOPED_TRACE(expected.m_url);
        // Checked before parsing, so the rows ParseUrl rejects still test IsHttpUrl.
        EXPECT_EQ(IsHttpUrl(expected.m_url), expected.m_bHttp);
        const std::optional<UrlParts> parts = ParseUrl(expected.m_url, expected.m_schemes);
        // ASSERT rather than EXPECT: on a mismatch the test stops here, before parts would be
        // dereferenced while empty.
        ASSERT_EQ(parts.has_value(), expected.m_bParsed);
        if (!parts)
            continue;
        EXPECT_EQ(parts->m_scheme, expected.m_scheme);
        EXPECT_EQ(parts->m_host, expected.m_host);
        EXPECT_EQ(parts->m_nPort, expected.m_nPort);
        EXPECT_EQ(parts->m_path, expected.m_path);
        if (expected.m_scheme != "ftp://")
            continue;
        const SRemotePath remote = SplitRemotePath(parts->m_path);
        EXPECT_EQ(remote.m_directories, expected.m_directories);
        EXPECT_EQ(remote.m_fileName, expected.m_fileName);
    }
}

// Every spelling of one resource gives one text; another resource gives another.
TEST(NormaliseUrl, GivesEverySpellingOfAUrlOneText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"http://h:8080/bob.key", "http://h:8080/bob.key"},
        {"http://h:8080/./bob.key", "http://h:8080/bob.key"},
        {"http://h:8080/%62ob.key", "http://h:8080/bob.key"},
        {"http://h:8080/bob.key#x", "http://h:8080/bob.key"},
        {"http://h:08080/bob.key", "http://h:8080/bob.key"},
        {"http://h:8080/bob.key?", "http://h:8080/bob.key"},
        {"http://h:8080/bob.key?#", "http://h:8080/bob.key"},
        {"http://H:8080/a/../bob.key", "http://h:8080/bob.key"},
        {"http://h:80/k", "http://h/k"},
        {"http://h:/k", "http://h/k"},
        {"https://h:443/k", "https://h/k"},
        {"ftp://h:21/k", "ftp://h/k"},
        {"http://Me@Host/k", "http://Me@host/k"},
        {"http://h/a/b/..", "http://h/a/"},
        {"http://h/a/./b/.", "http://h/a/b/"},
        {"http://h/../../k", "http://h/k"},
        {"http://h/%2e%2E/k", "http://h/k"},
        {"http://h/a%7E%41%5fz", "http://h/a~A_z"},
        // Escapes of other characters stay, in upper case; a '%' without two hex digits stays.
        {"http://h/a%2fb", "http://h/a%2Fb"},
        {"http://h/a%2", "http://h/a%2"},
        {"http://h/%zz", "http://h/%zz"},
        {"http://h/k?%61=1#f", "http://h/k?a=1"},
        // Not the same resource: another port, path, case in the path, query or scheme.
        {"http://h:81/k", "http://h:81/k"},
        {"http://h/K", "http://h/K"},
        {"http://h/k/", "http://h/k/"},
        {"http://h/k?a", "http://h/k?a"},
        {"https://h/k", "https://h/k"},
    };
    for (const auto& [url, normalised] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(NormaliseUrl(url), normalised);
    }
    // Each invalid URL gives nullopt: a port over 65535, trailing text after the port, no path, a
    // scheme NormaliseUrl does not take, or an upper-case scheme.
    for (const char* invalid :
         {"http://h:73616/k", "http://h:8080abc/k", "http://h", "file:///k", "HTTP://h/k"}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(NormaliseUrl(invalid), std::nullopt);
    }
}

} // namespace
