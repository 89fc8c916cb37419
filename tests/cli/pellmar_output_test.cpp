#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/tmpfs_mount.h"
#include "support/vfat_mount.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Big enough that a run is caught while it writes; small enough for the 16 MiB vfat image to hold
// the output twice.
const std::size_t kBigSize = 4 * 1024 * 1024;

// The size of the regular file the process pid has open for writing in folder (its work file, with
// or without a name); -1 when it has none.
long long WorkFileSize(pid_t pid, const std::string& folder)
{
    const std::string process = "/proc/" + std::to_string(pid);
    for (const std::string& fd : EntriesOf(process + "/fd")) {
        std::array<char, 4096> target {};
        const ssize_t length =
            ::readlink((process + "/fd/" + fd).c_str(), target.data(), target.size());
        struct stat status {};
        if (length <= 0 || std::string(target.data(), length).rfind(folder + "/", 0) != 0 ||
            ::stat((process + "/fd/" + fd).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // fdinfo's "flags:" line gives the open flags in octal.
        std::ifstream info(process + "/fdinfo/" + fd);
        std::string key;
        unsigned flags = 0;
        while (info >> key && key != "flags:")
            info.ignore(4096, '\n');
        info >> std::oct >> flags;
        if ((flags & O_ACCMODE) != O_RDONLY)
            return status.st_size;
    }
    return -1;
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' ended); '?' when there is no such process.
char StateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Stops the program once it has written part of its work file in folder: past its check of the
// output, before the output is put in place. False when it ended first.
bool StopWhileWriting(pid_t pid, const std::string& folder)
{
    for (;;) {
        if (::kill(pid, SIGSTOP) != 0)
            return false;
        char state = StateOf(pid);
        while (state != 'T' && state != 't' && state != 'Z' && state != '?')
            state = StateOf(pid);
        if (state == 'Z' || state == '?')
            return false;
        if (WorkFileSize(pid, folder) > 0)
            return true;
        ::kill(pid, SIGCONT);
        ::usleep(200);
    }
}

// Runs the real `pellmar` on outputs that other processes touch while it works.
class PellmarOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_shared = new CScratchFolder;
        const SProgramResult made =
            RunProgram(PELLMAR_PROGRAM, {"keygen", "--out", KeyPair(), "--public-out", PublicKey()},
                       s_shared->Path(), {{"XDG_DATA_HOME", *s_shared / "data"}});
        ASSERT_EQ(made.m_nExitStatus, 0) << made.m_err;
        WriteWholeFile(Big(), BigContent());
        const SProgramResult encrypted =
            RunProgram(PELLMAR_PROGRAM, {"encrypt", "--to", PublicKey(), Big()}, s_shared->Path(),
                       {{"XDG_DATA_HOME", *s_shared / "data"}});
        ASSERT_EQ(encrypted.m_nExitStatus, 0) << encrypted.m_err;
    }
    static void TearDownTestSuite()
    {
        delete s_shared;
        s_shared = nullptr;
    }

    static std::string KeyPair() { return *s_shared / "alice.key"; }
    static std::string PublicKey() { return *s_shared / "alice.pub"; }
    static std::string Big() { return *s_shared / "big.bin"; }
    static std::string BigContainer() { return *s_shared / "big.enp"; }
    static std::string BigContent()
    {
        std::string content(kBigSize, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>('a' + i % 23);
        return content;
    }

    std::map<std::string, std::string> Environment() const
    {
        return {{"XDG_DATA_HOME", m_scratch / "data"}};
    }
    SProgramResult Pellmar(const std::vector<std::string>& arguments)
    {
        return RunProgram(PELLMAR_PROGRAM, arguments, m_scratch.Path(), Environment());
    }
    std::unique_ptr<CBackgroundProgram> Start(const std::vector<std::string>& arguments)
    {
        return std::make_unique<CBackgroundProgram>(PELLMAR_PROGRAM, arguments, m_scratch.Path(),
                                                    Environment(), m_scratch / "out.txt",
                                                    m_scratch / "err.txt");
    }
    std::string TempFolder() const { return m_scratch / "data/Talvex/pellmar/temp"; }

    // Lists the key pair as the user's own one called alice.
    void InstallKeyPair()
    {
        const std::string guid = ReadWholeFile(PublicKey()).substr(5, 32);
        std::string folder = m_scratch / "data";
        for (const char* part : {"", "/Talvex", "/pellmar", "/keys"}) {
            folder += part;
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        }
        WriteWholeFile(folder + "/" + guid + ".key", ReadWholeFile(KeyPair()));
        WriteWholeFile(m_scratch / "data/Talvex/pellmar/keys.conf",
                       "TOTAL=1\r\n[0]\r\nNAME=alice\r\nFILE=" + guid + ".key\r\n");
    }

    CScratchFolder m_scratch;
    static CScratchFolder* s_shared;
};

CScratchFolder* PellmarOutputTest::s_shared = nullptr;

// An output made by another process while the decryption ran was replaced by the restored file
// (the restored file was renamed over whatever stood there). Without --force it now stays.
TEST_F(PellmarOutputTest, DecryptKeepsAnOutputMadeWhileItWorksUnlessForced)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "without --force");
        const std::string output = m_scratch / "out.bin";
        (void)::unlink(output.c_str());
        std::vector<std::string> arguments {"decrypt",  "--key", KeyPair(),
                                            "--output", output,  BigContainer()};
        if (force)
            arguments.emplace_back("--force");
        const std::unique_ptr<CBackgroundProgram> decrypting = Start(arguments);
        ASSERT_TRUE(StopWhileWriting(decrypting->GetPid(), TempFolder()));
        ASSERT_FALSE(PathExists(output));
        WriteWholeFile(output, "made meanwhile");
        ASSERT_EQ(::kill(decrypting->GetPid(), SIGCONT), 0);

        if (force) {
            EXPECT_EQ(decrypting->Wait(), 0) << ReadWholeFile(m_scratch / "err.txt");
            EXPECT_TRUE(ReadWholeFile(output) == BigContent());
        } else {
            EXPECT_EQ(decrypting->Wait(), 1);
            EXPECT_EQ(ReadWholeFile(m_scratch / "err.txt"),
                      "pellmar: " + output + " exists; add --force to replace it\n");
            const std::string kept = ReadWholeFile(output);
            EXPECT_TRUE(kept == "made meanwhile") << "replaced by " << kept.size() << " bytes";
        }
        EXPECT_TRUE(EntriesOf(TempFolder()).empty());
    }
}

// keys export checked both outputs first and then replaced whatever stood there: given one file
// under two spellings, the public key silently replaced the key pair it had just exported.
TEST_F(PellmarOutputTest, KeysExportKeepsAnOutputMadeWhileItWorksUnlessForced)
{
    InstallKeyPair();
    const std::string pairBytes = ReadWholeFile(KeyPair());
    const std::string path = m_scratch / "export";

    const SProgramResult kept =
        Pellmar({"keys", "export", "alice", "--out", path, "--public-out", "./export"});
    EXPECT_EQ(kept.m_nExitStatus, 1);
    EXPECT_EQ(kept.m_err, "pellmar: ./export exists; add --force to replace it\n");
    EXPECT_TRUE(ReadWholeFile(path) == pairBytes);

    ASSERT_EQ(::unlink(path.c_str()), 0);
    const SProgramResult forced =
        Pellmar({"keys", "export", "alice", "--out", path, "--public-out", "./export", "--force"});
    EXPECT_EQ(forced.m_nExitStatus, 0) << forced.m_err;
    EXPECT_EQ(ReadWholeFile(path).substr(0, 5), "guid=");
}

// Two exports to one path at once: both found it free, both wrote it, the later replacing the
// earlier. Now exactly one of them writes it.
TEST_F(PellmarOutputTest, OfTwoConcurrentKeysExportsToOnePathExactlyOneSucceeds)
{
    InstallKeyPair();
    const std::string target = m_scratch / "export";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        (void)::unlink(target.c_str());
        SProgramResult results[2];
        std::thread other([&] {
            results[1] = Pellmar({"keys", "export", "alice", "--out", target});
        });
        results[0] = Pellmar({"keys", "export", "alice", "--out", target});
        other.join();
        EXPECT_EQ((results[0].m_nExitStatus == 0) + (results[1].m_nExitStatus == 0), 1)
            << results[0].m_err << results[1].m_err;
        EXPECT_TRUE(ReadWholeFile(target) == ReadWholeFile(KeyPair()));
    }
}

enum class EFileSystem { Tmpfs, Vfat };
enum class EMoment {
    Writing,     // the work file holds part of the content
    NameAppears, // something stands under the output's name
};

struct SKillCase {
    const char* m_name;
    EFileSystem m_fileSystem;
    bool m_bDecrypt;
    EMoment m_moment;
};

const SKillCase kKillCases[] = {
    {"DecryptToTmpfsWhileWriting", EFileSystem::Tmpfs, true, EMoment::Writing},
    {"EncryptToTmpfsWhileWriting", EFileSystem::Tmpfs, false, EMoment::Writing},
    {"DecryptToVfatWhileWriting", EFileSystem::Vfat, true, EMoment::Writing},
    {"EncryptToVfatWhileWriting", EFileSystem::Vfat, false, EMoment::Writing},
    {"DecryptToVfatAsTheNameAppears", EFileSystem::Vfat, true, EMoment::NameAppears},
    {"EncryptToVfatAsTheNameAppears", EFileSystem::Vfat, false, EMoment::NameAppears},
};

void PrintTo(const SKillCase& kill, std::ostream* out)
{
    *out << kill.m_name;
}

class PellmarKillTest : public PellmarOutputTest, public testing::WithParamInterface<SKillCase> {};

// An output on another file system than the data folder is written beside it. A SIGKILL there
// left a hidden ".tmpXXXXXX" of partial plaintext that nothing removed; on vfat (no hard links,
// no rename flags) the output was copied into a file made under its final name, which a kill left
// partial. Now nothing partial ever stands under the name, a file system with O_TMPFILE keeps
// nothing at all, and the next run in the folder removes what a kill left.
TEST_P(PellmarKillTest, LeavesNothingPartialAndTheNextRunRemovesWhatIsLeft)
{
    const SKillCase& kill = GetParam();
    std::unique_ptr<CTmpfsMount> tmpfs;
    std::unique_ptr<CVfatMount> vfat;
    std::string folder;
    if (kill.m_fileSystem == EFileSystem::Tmpfs) {
        tmpfs = std::make_unique<CTmpfsMount>(m_scratch.Path());
        if (!tmpfs->GetSkipReason().empty())
            GTEST_SKIP() << tmpfs->GetSkipReason();
        folder = tmpfs->Path();
    } else {
        vfat = std::make_unique<CVfatMount>(m_scratch.Path());
        if (!vfat->GetSkipReason().empty())
            GTEST_SKIP() << vfat->GetSkipReason();
        folder = vfat->Path();
    }
    const std::string output = folder + (kill.m_bDecrypt ? "/big.bin" : "/big.enp");
    const std::vector<std::string> arguments =
        kill.m_bDecrypt
            ? std::vector<std::string> {"decrypt",  "--key", KeyPair(),
                                        "--output", output,  BigContainer()}
            : std::vector<std::string> {"encrypt", "--to", PublicKey(), "--output", output, Big()};

    const std::unique_ptr<CBackgroundProgram> writing = Start(arguments);
    const pid_t pid = writing->GetPid();
    if (kill.m_moment == EMoment::Writing) {
        ASSERT_TRUE(StopWhileWriting(pid, folder));
    } else {
        while (!PathExists(output))
            ASSERT_NE(StateOf(pid), 'Z') << "the run ended before its output appeared";
    }
    ASSERT_TRUE(writing->EndsBySignal(SIGKILL));

    // Under the name: nothing, the empty claim of a run killed between claiming the name and
    // renaming the whole file over it, or the whole file; never a part of it.
    const std::size_t size = PathExists(output) ? ReadWholeFile(output).size() : 0;
    EXPECT_TRUE(size == 0 ||
                size == (kill.m_bDecrypt ? kBigSize : ReadWholeFile(BigContainer()).size()))
        << size << " bytes stand under the output's name";
    if (kill.m_fileSystem == EFileSystem::Tmpfs) {
        EXPECT_EQ(EntriesOf(folder), std::vector<std::string> {})
            << "a file without a name leaves nothing";
    }

    WriteWholeFile(m_scratch / "small.txt", "next");
    const SProgramResult next =
        Pellmar({"encrypt", "--to", PublicKey(), "--output", folder + "/next.enp", "small.txt"});
    ASSERT_EQ(next.m_nExitStatus, 0) << next.m_err;
    std::vector<std::string> left = EntriesOf(folder);
    std::erase(left, "next.enp");
    std::erase(left, output.substr(folder.size() + 1));
    EXPECT_EQ(left, std::vector<std::string> {}) << "left beside the output";
}

INSTANTIATE_TEST_SUITE_P(Kills, PellmarKillTest, testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.m_name); });

} // namespace
