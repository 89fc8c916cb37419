#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct SProgramResult {
    int m_nExitStatus = -1; // -1 when the program did not exit normally
    std::string m_out;
    std::string m_err;
};

// Runs program with arguments in folder, with the variables of environment added to (or, with an
// empty value, removed from) this process's environment, and waits for it. It starts as from a
// shell's foreground, with Ctrl-C's signals at their default effect even where the tests run in
// the background, which ignores them.
SProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder,
                          const std::map<std::string, std::string>& environment = {});

// A program started in the background, its standard output and error going to files, for a test
// that looks at the process while it runs. It is killed by its process id should it still run
// when the object goes.
class CBackgroundProgram {
public:
    // Starts program as RunProgram does, writing its output to outPath and errPath.
    CBackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder,
                       const std::map<std::string, std::string>& environment,
                       const std::string& outPath, const std::string& errPath);
    ~CBackgroundProgram();
    CBackgroundProgram(const CBackgroundProgram&) = delete;
    CBackgroundProgram& operator=(const CBackgroundProgram&) = delete;

    pid_t GetPid() const { return m_pid; }
    // Waits until the program has written text to its standard error; false when it ended first.
    bool WaitForError(const std::string& text) const;
    // Waits for the program's end and gives its exit status (-1 when it did not exit normally).
    int Wait();
    // Sends the program signalNumber and waits for its end; true when that signal ended it.
    bool EndsBySignal(int signalNumber);

private:
    pid_t m_pid = -1;
    std::string m_errPath;
};
