/*
 * Checks C8riStringFile, which opens a configuration file and hands it out one line at a time
 * through ReadLine until that returns nothing, with HasFailed telling a read error from the end.
 * LinesOf writes a text to a scratch file and collects every line. The tests cover splitting at CR
 * LF, LF or CR, long lines, a CR LF pair that falls across reads, and refusing anything but a
 * regular file of at most kMaxConfFileSize bytes.
 */
#include "config/string_file.h"

#include "support/scratch_folder.h"

#include "support/child_process.h"
#include "util/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns each line ReadLine yields, in order, and also checks that the open worked and that no
// read failed.
std::vector<std::string> LinesOf(const std::string& content)
{
    CScratchFolder scratch;
    WriteWholeFile(scratch / "file", content);
    C8riStringFile file;
    EXPECT_TRUE(file.Open(scratch / "file"));
    std::vector<std::string> lines;
    while (std::optional<std::string_view> line = file.ReadLine())
        lines.emplace_back(*line);
    EXPECT_FALSE(file.HasFailed());
    return lines;
}

using Lines = std::vector<std::string>;

TEST(C8riStringFile, SplitsAtEveryKindOfLineEnd)
{
    struct Case {
        std::string content;
        Lines lines;
    };
    // A text ending in a line end yields one more empty line, and an empty text yields one empty
    // line; LF then CR counts as two line ends, while CR LF counts as one; spaces stay in the
    // line.
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\nb\n", {"a", "b", ""}},
        {"a\rb\r", {"a", "b", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {" NAME= x \r\n", {" NAME= x ", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinesOf(c.content), c.lines) << testing::PrintToString(c.content);
}

TEST(C8riStringFile, ReadsLongLinesWhole)
{
    const std::string longLine(100000, 'u');
    EXPECT_EQ(LinesOf("a\r\n" + longLine + "\r\nb"), (Lines {"a", longLine, "b"}));
}

// A CR LF pair split between two reads must still be one line end, wherever the reads fall.
TEST(C8riStringFile, KeepsACrLfPairTogetherAcrossReads)
{
    // With 4095 x's the CR is byte 4095 and the LF byte 4096; the other lengths move the pair
    // around the 4096 and 8192 byte marks.
    for (std::size_t length : {4094u, 4095u, 4096u, 8191u}) {
        const std::string line(length, 'x');
        EXPECT_EQ(LinesOf(line + "\r\nb"), (Lines {line, "b"})) << length;
    }
}

// Configuration files come from a data folder that may have been copied from anywhere: a FIFO
// would block the open forever, a device or a link to one would be read without end.
TEST(C8riStringFile, OpensOnlyARegularFileOfAtMostTheBound)
{
    CScratchFolder scratch;
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (scratch / "zero").c_str()), 0);
    ASSERT_EQ(::mkdir((scratch / "folder").c_str(), 0700), 0);
    // Exactly kMaxConfFileSize bytes, 1048576 as the error text says, must open; one byte more
    // must not.
    WriteWholeFile(scratch / "largest", std::string(kMaxConfFileSize, 'x'));
    WriteWholeFile(scratch / "too large", std::string(kMaxConfFileSize + 1, 'x'));
    struct Case {
        const char* name;
        const char* error; // empty: opens
    };
    const Case cases[] = {
        {"fifo", "not a regular file"},
        {"zero", "not a regular file"},
        {"folder", "not a regular file"},
        {"too large", "larger than 1048576 bytes"},
        {"largest", ""},
    };
    for (const Case& c : cases) {
        // Each open runs in a guarded child, so a blocked open or an endless read ends only that
        // case.
        const bool asExpected = RunGuardedInChildProcess(10, [&] {
            C8riStringFile file;
            const bool opened = file.Open(scratch / c.name);
            // For a refused file ReadLine must also give nothing; an accepted one must yield all
            // its bytes with no read failure.
            if (*c.error != '\0')
                return !opened && file.GetErrorText() == c.error && !file.ReadLine();
            std::size_t read = 0;
            while (std::optional<std::string_view> line = file.ReadLine())
                read += line->size();
            return opened && read == kMaxConfFileSize && !file.HasFailed();
        });
        EXPECT_TRUE(asExpected) << c.name;
    }
}

TEST(C8riStringFile, OpenFailsForAMissingFile)
{
    C8riStringFile file;
    EXPECT_FALSE(file.Open("/nonexistent/folder/file"));
    // After a failed open, ReadLine gives nothing.
    EXPECT_FALSE(file.ReadLine());
}

} // namespace
