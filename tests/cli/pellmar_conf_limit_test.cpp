// The configuration files the commands write stay files that the next start can read back: a
// name or URL past its bound, and a change that would make a file longer than a load reads, are
// refused with a reason before anything is written.
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "util/regular_file.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

using Words = std::vector<std::string>;

// No server answers here: dest add goes on with --force, and fast.
const std::string kUnreachable = "http://127.0.0.1:1/";

class PellmarConfLimitTest : public ::testing::Test {
protected:
    SProgramResult Pellmar(const Words& arguments)
    {
        const std::string runtime = m_scratch / "runtime";
        ::mkdir(runtime.c_str(), 0700);
        return RunProgram(PELLMAR_PROGRAM, arguments, m_scratch.Path(),
                          {{"XDG_DATA_HOME", m_scratch / "data"},
                           {"XDG_RUNTIME_DIR", runtime},
                           {"no_proxy", "*"}});
    }
    void Run(const Words& arguments)
    {
        const SProgramResult result = Pellmar(arguments);
        ASSERT_EQ(result.m_nExitStatus, 0) << result.m_err;
    }

    std::string DataFolder() const { return m_scratch / "data/Talvex/pellmar/"; }
    // The data folder's configuration files and key pair files, by name, with their contents.
    std::map<std::string, std::string> DataFiles() const
    {
        std::map<std::string, std::string> files;
        for (const char* name : {"dest.conf", "keys.conf", "inet.conf", "known_keys.conf"}) {
            if (PathExists(DataFolder() + name))
                files[name] = ReadWholeFile(DataFolder() + name);
        }
        for (const std::string& name : EntriesOf(DataFolder() + "keys"))
            files["keys/" + name] = ReadWholeFile(DataFolder() + "keys/" + name);
        return files;
    }

    CScratchFolder m_scratch;
};

// Each command that takes a name or a URL into a configuration file refuses one past its bound,
// says which, and leaves every file of the data folder as it was.
TEST_F(PellmarConfLimitTest, TextsPastTheirBoundsAreRefusedWithNothingWritten)
{
    Run({"keygen", "--out", "bob.key"});
    Run({"keys", "import", "--name", "Bob", "bob.key"});
    Run({"dest", "add", "--force", "Bob", kUnreachable + "bob.pub"});
    Run({"settings", "set", "--user", "bob"});
    const std::map<std::string, std::string> before = DataFiles();
    const std::string longName(1001, 'n');
    const std::string nameError = "the name is longer than 1000 characters";
    const struct {
        Words m_arguments;
        std::string m_error;
    } cases[] = {
        // As long as one argument of a command line can be: nine of them made a dest.conf that
        // no later start could read.
        {{"dest", "add", "--force", std::string(131000, 'n'), kUnreachable + "k.pub"}, nameError},
        {{"dest", "add", "--force", longName, kUnreachable + "k.pub"}, nameError},
        {{"dest", "add", "--force", "Carol",
          kUnreachable + std::string(8193 - kUnreachable.size(), 'u')},
         "the URL is longer than 8192 characters"},
        {{"dest", "rename", "Bob", longName}, nameError},
        {{"keys", "rename", "Bob", longName}, nameError},
        {{"keys", "create", longName}, nameError},
        {{"settings", "set", "--user", longName},
         "the FTP user name is longer than 1000 characters"},
        {{"settings", "set", "--url", "http://w/" + std::string(8193 - 9, 'w')},
         "the web URL is longer than 8192 characters"},
    };
    for (const auto& [arguments, error] : cases) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1] + ": " + error);
        const SProgramResult refused = Pellmar(arguments);
        EXPECT_EQ(refused.m_nExitStatus, 1);
        EXPECT_TRUE(refused.m_err.ends_with("pellmar: " + error + "\n")) << refused.m_err;
        EXPECT_EQ(DataFiles(), before);
    }
}

// A dest.conf close to the size a load reads back takes adds until the next would pass it; that
// one is refused, the file stays whole, and every later command works on it.
TEST_F(PellmarConfLimitTest, AddsThatWouldPassTheReadLimitAreRefusedAndLaterCommandsWork)
{
    Run({"dest", "list"});
    // A long-kept list of friends, each at the longest name and URL a destination takes.
    const auto longest = [](const std::string& id) {
        return std::pair(id + std::string(1000 - id.size(), 'n'),
                         kUnreachable + id +
                             std::string(8192 - kUnreachable.size() - id.size(), 'u'));
    };
    std::string entries;
    int count = 0;
    for (; entries.size() < kMaxConfFileSize - 30000; ++count) {
        const auto [name, url] = longest("friend" + std::to_string(count));
        entries += "[" + std::to_string(count) + "]\r\nNAME=" + name + "\r\nURL=" + url + "\r\n";
    }
    const std::string destConf = DataFolder() + "dest.conf";
    WriteWholeFile(destConf, "TOTAL=" + std::to_string(count) + "\r\n" + entries);

    int added = 0;
    SProgramResult refused;
    for (int i = 0; i < 10 && refused.m_nExitStatus != 1; ++i) {
        const std::string before = ReadWholeFile(destConf);
        const auto [name, url] = longest("new" + std::to_string(i));
        const SProgramResult result = Pellmar({"dest", "add", "--force", name, url});
        if (result.m_nExitStatus == 0)
            ++added;
        else
            refused = result;
        EXPECT_LE(ReadWholeFile(destConf).size(), kMaxConfFileSize);
        if (result.m_nExitStatus != 0) {
            EXPECT_EQ(ReadWholeFile(destConf), before);
        }
    }
    EXPECT_EQ(refused.m_nExitStatus, 1);
    EXPECT_EQ(refused.m_err,
              "pellmar: dest.conf would grow larger than the 1048576 bytes that are read back\n");
    EXPECT_GT(added, 0);

    const SProgramResult listed = Pellmar({"dest", "list"});
    ASSERT_EQ(listed.m_nExitStatus, 0) << listed.m_err;
    EXPECT_EQ(std::count(listed.m_out.begin(), listed.m_out.end(), '\n'), count + added);
    Run({"dest", "remove", longest("friend0").first});
    Run({"dest", "add", "--force", "Carol", kUnreachable + "carol.pub"});
    Run({"settings", "show"});
}

} // namespace
