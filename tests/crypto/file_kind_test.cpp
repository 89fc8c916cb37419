#include "crypto/file_kind.h"

#include "support/scratch_folder.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The kind ReadFileKind gives the file at path, or its reason.
std::string KindText(const std::string& path)
{
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return "not opened";
    EFileKind kind = EFileKind::Container;
    std::string reason;
    if (!ReadFileKind(file.Get(), kind, reason))
        return reason;
    switch (kind) {
    case EFileKind::Container:
        return "container";
    case EFileKind::KeyPair:
        return "key pair";
    case EFileKind::PublicKey:
        return "public key";
    }
    return "no kind";
}

TEST(ReadFileKind, TellsTheProgramsFilesByTheirFirstBytesOnly)
{
    const std::string none = "not a container, key pair file or public key file";
    const struct {
        const char* m_name;
        std::string m_content;
        std::string m_expected;
    } cases[] = {
        {"container", std::string("TVPE\x01\0\0\0", 8) + "rest", "container"},
        {"container_magic_alone", "TVPE", "container"},
        {"key_pair", std::string("TVPS\x01\0\0\0", 8) + "0123", "key pair"},
        {"key_pair_magic_alone", "TVPS", "key pair"},
        {"public_key", "guid=0123456789ABCDEF0123456789ABCDEF\n", "public key"},
        {"public_key_label_alone", "guid=", "public key"},
        {"magic_lower_case", "tvpe....", none},
        {"label_upper_case", "GUID=0123", none},
        {"short_of_the_magic", "TVP", none},
        {"short_of_the_label", "guid", none},
        {"empty", "", none},
        {"other", "plain text\n", none},
    };
    CScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_name);
        WriteWholeFile(scratch / c.m_name, c.m_content);
        EXPECT_EQ(KindText(scratch / c.m_name), c.m_expected);
    }
    ASSERT_EQ(::mkdir((scratch / "folder").c_str(), 0700), 0);
    EXPECT_EQ(KindText(scratch / "folder"), "cannot read it: Is a directory");
}

} // namespace
