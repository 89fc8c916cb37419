#pragma once

#include "cli/command_line.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "crypto/progress.h"

#include <set>
#include <string>

// Where one file's output goes: --output, else its default path, put into --output-dir when one
// is given.
std::string OutputPath(const SCommandLine& command, const std::string& defaultPath);

// --output-dir must name a folder that is there: found missing at the end of a long decryption,
// it would waste the work. False, having said so, when it is not.
bool CheckOutputFolder(const SCommandLine& command);

// The refusal of an output that stands there already, without --force.
std::string ExistsMessage(const std::string& path);

// The files of one encrypt or decrypt call, worked through one after another. A file that fails
// is reported and the next one goes on; the exit status then says that something failed.
// Ctrl-C stops the file being worked on (its operation removes what it had begun) and ends the
// run. No two files of one call write the same output: the second would silently replace what
// the first made.
class CFileRun {
public:
    explicit CFileRun(const SCommandLine& command);

    bool IsInterrupted() const { return CInterruptCatcher::IsInterrupted(); }

    // Reports one file's failure.
    void Failed(const std::string& message);

    // Reserves output for this call; false, with the reason in problem, when a file before
    // wrote there.
    bool Claim(const std::string& output, std::string& problem);

    // The progress callback of the work on the file called name: draws the bar and asks the work
    // to stop once Ctrl-C came.
    ProgressCallback Start(const std::string& name);
    void Finish() { m_bar.Finish(); }

    // The exit status of the run. After Ctrl-C the process ends here by the signal, as it would
    // have without the catcher, once it has said what the stop left undone (stopped, when the stop
    // came in the middle of a file).
    int End(const std::string& stopped);

private:
    CInterruptCatcher m_interrupts;
    CProgressBar m_bar;
    std::set<std::string> m_claimed;
    int m_nFailed = 0;
};
