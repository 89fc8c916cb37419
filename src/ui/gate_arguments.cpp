#include "ui/gate_arguments.h"

#include <QFileInfo>

namespace {

SGateArguments Refused(const QString& error)
{
    return {SGateArguments::EAction::Refuse, {}, error};
}

} // namespace

SGateArguments ParseGateArguments(const QStringList& arguments)
{
    SGateArguments result;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-')) {
            if (argument == QStringLiteral("--help"))
                return {SGateArguments::EAction::Help, {}, {}};
            if (argument == QStringLiteral("--version"))
                return {SGateArguments::EAction::Version, {}, {}};
            return Refused(QStringLiteral("unknown option %1").arg(argument));
        }
        const QFileInfo file(argument);
        if (!file.exists())
            return Refused(QStringLiteral("%1: no such file").arg(argument));
        if (!file.isFile())
            return Refused(QStringLiteral("%1: not a file").arg(argument));
        result.m_files << file.absoluteFilePath();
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
