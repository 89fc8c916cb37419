/*
 * Starts child programs with fork and execv. RunProgram waits for its child while reading standard
 * output and error through pipes; CBackgroundProgram leaves its child running with both streams
 * sent to files. Both share ExecChild, which sets up the child's streams, folder, signals and
 * environment before exec. A CBackgroundProgram's pid is its only handle on the child: Wait and
 * EndsBySignal reap it and set the pid to -1, after which the destructor has nothing to kill.
 */
#include "support/run_program.h"

#include "util/unique_fd.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadAll(int fd)
{
    std::string text;
    std::array<char, 4096> buffer {};
    for (;;) {
        // Any result of zero or less ends the text, so a read error reads as end of input.
        long long got = ReadFull(fd, buffer.data(), buffer.size());
        if (got <= 0)
            return text;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

struct SPipe {
    CUniqueFd m_read;
    CUniqueFd m_write;
};

SPipe MakePipe()
{
    int ends[2];
    // Close-on-exec keeps these ends out of the exec'd program; only the copies that dup2 makes at
    // descriptors 1 and 2 survive, since dup2 clears that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    return {CUniqueFd(ends[0]), CUniqueFd(ends[1])};
}

std::string ReadFileText(const std::string& path)
{
    const CUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing or unreadable file reads as empty, which WaitForError treats as text not yet
    // written.
    return file.IsOpen() ? ReadAll(file.Get()) : std::string();
}

CUniqueFd CreateOutputFile(const std::string& path)
{
    CUniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.IsOpen())
        throw std::runtime_error("cannot create " + path);
    return file;
}

int ExitStatusOf(int status)
{
    // A child ended by a signal gives -1 rather than a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder,
                            const std::map<std::string, std::string>& environment, int out, int err)
{
    // Ignored signals stay ignored across exec, so SIGINT and SIGQUIT are reset here. Any setup
    // failure ends the child with 127 before exec, and _exit skips the atexit handlers and stdio
    // buffers copied from the parent by fork.
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        ::chdir(folder.c_str()) != 0 || std::signal(SIGINT, SIG_DFL) == SIG_ERR ||
        std::signal(SIGQUIT, SIG_DFL) == SIG_ERR)
        ::_exit(127);
    for (const auto& [name, value] : environment) {
        // An empty value removes the variable, so a variable cannot be set to the empty string
        // this way.
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // argv[0] is the program's path as given, and the list ends with the null pointer execv
    // requires.
    std::vector<char*> argv {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

} // namespace

SProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder,
                          const std::map<std::string, std::string>& environment)
{
    SPipe out = MakePipe();
    SPipe err = MakePipe();
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        ExecChild(program, arguments, folder, environment, out.m_write.Get(), err.m_write.Get());
    // The parent's copies of the write ends must close; otherwise the pipes never reach end of
    // file and ReadAll waits forever.
    out.m_write.Close();
    err.m_write.Close();

    SProgramResult result;
    // Both pipes are drained at once so a chatty child never blocks on a full one.
    std::thread errReader([&] { result.m_err = ReadAll(err.m_read.Get()); });
    result.m_out = ReadAll(out.m_read.Get());
    errReader.join();
    int status = 0;
    // The child is reaped only after both streams reached end of file.
    if (::waitpid(child, &status, 0) != child)
        throw std::runtime_error("waitpid failed");
    result.m_nExitStatus = ExitStatusOf(status);
    return result;
}

CBackgroundProgram::CBackgroundProgram(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& folder,
                                       const std::map<std::string, std::string>& environment,
                                       const std::string& outPath, const std::string& errPath)
    : m_errPath(errPath)
{
    // Both files are created and truncated before fork; the parent's descriptors close when the
    // constructor returns, leaving only the child's copies.
    const CUniqueFd out = CreateOutputFile(outPath);
    const CUniqueFd err = CreateOutputFile(errPath);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0)
        ExecChild(program, arguments, folder, environment, out.Get(), err.Get());
}

CBackgroundProgram::~CBackgroundProgram()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    static_cast<void>(Wait());
}

bool CBackgroundProgram::WaitForError(const std::string& text) const
{
    // Re-reads the whole file every 10 ms. The text is checked before the exit test, so output
    // written just before the program ended still counts.
    while (ReadFileText(m_errPath).find(text) == std::string::npos) {
        // Looks without reaping: Wait still gets the exit status.
        siginfo_t ended {};
        // With WNOHANG and no change, waitid leaves si_pid at zero (the struct starts zeroed); a
        // non-zero si_pid means the child has exited.
        if (m_pid <= 0 ||
            ::waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int CBackgroundProgram::Wait()
{
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, 0);
    // The pid is cleared whatever waitpid returned, so the destructor does not signal a reaped
    // pid.
    m_pid = -1;
    return ended > 0 ? ExitStatusOf(status) : -1;
}

bool CBackgroundProgram::EndsBySignal(int signalNumber)
{
    // When kill fails the pid is kept, so the destructor still kills and reaps the child.
    if (m_pid <= 0 || ::kill(m_pid, signalNumber) != 0)
        return false;
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // A program that catches the signal and then exits, even with status 0, gives false.
    return ended > 0 && WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}
