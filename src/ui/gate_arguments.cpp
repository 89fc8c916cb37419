/*
 * Parses the window program's command-line bytes into an SGateArguments and supplies the --help
 * text. ParseGateArguments walks the arguments once. Before "--", an argument starting with '-'
 * ends the parse at once with Help, Version or a refusal. Every other argument is made absolute by
 * AbsolutePath and checked with stat. The first problem returns a Refuse result built by Refused;
 * otherwise the files come back in order with action Run.
 */
#include "ui/gate_arguments.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// The message is the argument decoded with Qt's file-name codec, then ": " and the fault, e.g.
// "x.enp: no such file".
SGateArguments Refused(const std::string& argument, const char* fault)
{
    return {SGateArguments::EAction::Refuse,
            {},
            QFile::decodeName(QByteArray::fromStdString(argument)) + QStringLiteral(": ") +
                QString::fromLocal8Bit(fault)};
}

// path with the current folder in front when it is relative; empty when that is not known.
std::string AbsolutePath(const std::string& path)
{
    // In the folder /home/u, "a.enp" becomes "/home/u/a.enp"; "." and ".." parts are kept as
    // typed.
    if (path.starts_with('/'))
        return path;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // An unreadable current folder gives an empty path, which the caller refuses.
    return error ? std::string() : folder.native() + "/" + path;
}

} // namespace

SGateArguments ParseGateArguments(const std::vector<std::string>& arguments)
{
    SGateArguments result;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" starts with '-', so it is refused as an unknown option; after "--" it is
        // taken as a file.
        if (!optionsEnded && argument.starts_with('-')) {
            if (argument == "--help")
                return {SGateArguments::EAction::Help, {}, {}};
            if (argument == "--version")
                return {SGateArguments::EAction::Version, {}, {}};
            return {SGateArguments::EAction::Refuse,
                    {},
                    QStringLiteral("unknown option %1")
                        .arg(QFile::decodeName(QByteArray::fromStdString(argument)))};
        }
        const std::string path = AbsolutePath(argument);
        struct stat status {};
        // stat follows symbolic links, so a link to a regular file passes the S_ISREG test below.
        if (path.empty() || ::stat(path.c_str(), &status) != 0)
            return Refused(argument, errno == ENOENT ? "no such file" : std::strerror(errno));
        if (!S_ISREG(status.st_mode))
            return Refused(argument, "not a file");
        // The absolute path is stored, not the argument as typed.
        result.m_files.push_back(path);
    }
    return result;
}

QString GateUsage()
{
    return QStringLiteral(
        "Usage: pellmar-gate [FILE...]\n"
        "       pellmar-gate --help | --version\n"
        "\n"
        "Opens the window of Pellmar-Gate. Each FILE, an encrypted file (.enp), is decrypted in\n"
        "turn, as a file dropped on the window is: the window asks where the restored file goes.\n"
        "When Pellmar-Gate already runs, the files are handed to it and this start ends.\n"
        "\n"
        "  --help     print this text and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "Exit status: 0 when the window was closed or the files were handed over, 1 when the\n"
        "program could not start, 2 for a wrong command line.\n");
}
