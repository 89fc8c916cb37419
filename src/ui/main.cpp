#include "net/curl_library.h"
#include "ui/gate_arguments.h"
#include "ui/pellmar_app.h"
#include "util/secret_memory.h"
#include "version.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 2;

// The arguments as the bytes they are: file names need not be valid UTF-8.
std::vector<std::string> ArgumentsOf(int argc, char** argv)
{
    return {argv + 1, argv + argc};
}

} // namespace

int main(int argc, char** argv)
{
    static_cast<void>(KeepMemoryPrivate());
    // Read before any window-system connection: --help and --version answer without a display.
    const SGateArguments arguments = ParseGateArguments(ArgumentsOf(argc, argv));
    switch (arguments.m_action) {
    case SGateArguments::EAction::Help:
        std::fputs(GateUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case SGateArguments::EAction::Version:
        std::printf("pellmar-gate %s\n", kPellmarVersion);
        return 0;
    case SGateArguments::EAction::Refuse:
        std::fprintf(stderr, "pellmar-gate: %s\nTry 'pellmar-gate --help'.\n",
                     arguments.m_error.toLocal8Bit().constData());
        return kExitUsage;
    case SGateArguments::EAction::Run:
        break;
    }
    // Before any transfer and before the single-instance watcher thread starts.
    const CCurlLibrary curl;
    // Qt's own file dialogs on every desktop: the same dialog everywhere, and one tests can drive.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Only the program's name: the arguments were the program's own.
    int qtArgumentCount = 1;
    QApplication application(qtArgumentCount, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("pellmar-gate"));
    CPellmarApp app;
    return app.InitInstance(arguments.m_files);
}
