/*
 * Works out where each output goes and keeps the state of one run of files: the outputs claimed,
 * the failure count and the stderr progress bar. Per file, Claim comes first, then Start and
 * Finish around the work; End gives the exit status or re-raises a caught signal.
 */
#include "cli/file_run.h"

#include "cli/command_support.h"

#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

std::string OutputPath(const SCommandLine& command, const std::string& defaultPath)
{
    if (!command.m_output.empty())
        return command.m_output;
    if (command.m_outputDir.empty())
        return defaultPath;
    // Only the file name of the default path is kept: docs/a.txt with --output-dir out gives
    // out/a.txt.
    const std::string name = std::filesystem::path(defaultPath).filename().string();
    return (std::filesystem::path(command.m_outputDir) / name).string();
}

bool CheckOutputFolder(const SCommandLine& command)
{
    if (command.m_outputDir.empty())
        return true;
    struct stat status {};
    if (::stat(command.m_outputDir.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    Fail(command.m_outputDir + " is not a folder");
    return false;
}

std::string ExistsMessage(const std::string& path)
{
    return path + " exists; add --force to replace it";
}

CFileRun::CFileRun(const SCommandLine& command)
    : m_bar(STDERR_FILENO, CProgressBar::WantedOn(STDERR_FILENO, command.m_bQuiet))
{
}

void CFileRun::Failed(const std::string& message)
{
    m_bar.Finish();
    ++m_nFailed;
    Fail(message);
}

bool CFileRun::Claim(const std::string& output, std::string& problem)
{
    std::error_code error;
    // Two spellings of one path, such as out/x and out/./x, become one key; when canonicalizing
    // fails, the path as given is the key.
    std::filesystem::path key = std::filesystem::weakly_canonical(output, error);
    if (error)
        key = output;
    if (!m_claimed.insert(key.string()).second) {
        problem = output + " was written by this call already";
        return false;
    }
    return true;
}

ProgressCallback CFileRun::Start(const std::string& name)
{
    m_bar.Start(name);
    // The callback holds this, so it must not outlive the run; false asks the work to stop.
    return [this](std::uint64_t done, std::uint64_t total) {
        m_bar.Update(done, total);
        return !IsInterrupted();
    };
}

int CFileRun::End(const std::string& stopped)
{
    m_bar.Finish();
    if (IsInterrupted()) {
        if (!stopped.empty())
            std::cerr << "pellmar: interrupted; " << stopped << "\n";
        // Reraise returns only when no signal came, so the status below follows only an
        // uninterrupted run.
        m_interrupts.Reraise();
    }
    return m_nFailed == 0 ? kExitSuccess : kExitFailure;
}
