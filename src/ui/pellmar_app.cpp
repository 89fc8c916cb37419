#include "ui/pellmar_app.h"

#include "app/data_folder_lock.h"
#include "app/data_folders.h"
#include "app/repository.h"
#include "app/single_instance.h"
#include "config/machine_id.h"
#include "crypto/openssl_providers.h"
#include "ui/message_box.h"
#include "ui/pellmar_dlg.h"
#include "ui/strings.h"
#include "util/folder_paths.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int kExitFailure = 1;

SInstanceRequest RequestOf(const std::vector<std::string>& files)
{
    SInstanceRequest request;
    request.m_files = files;
    request.m_activationToken = qgetenv("XDG_ACTIVATION_TOKEN").toStdString();
    return request;
}

// Said on the standard error too: without a window system, a box cannot be seen.
void ReportStartFailure(const std::string& reason)
{
    std::fprintf(stderr, "pellmar-gate: cannot start: %s\n", reason.c_str());
    ShowMessage(nullptr,
                {0, QStringLiteral("Cannot start: %1.").arg(QString::fromStdString(reason)),
                 EMessageKind::Error});
}

// Why this start cannot become the data folder's writer. A start given another runtime folder
// than the running window's cannot hand its files over to it, and lands here.
std::string WriterRefusal(const CDataFolderLock& lock)
{
    // Named as the user knows it, without the '/' its published path ends with.
    const std::string dataFolder = g_szDataFolder.substr(0, g_szDataFolder.size() - 1);
    const std::optional<EDataWriter>& holder = lock.GetHolder();
    if (!holder)
        return lock.GetError();
    if (*holder == EDataWriter::Window)
        return "another Pellmar-Gate is running on the data folder " + dataFolder +
               ": use that one, or close it first";
    return "a pellmar command is changing the data folder " + dataFolder +
           ": start again when it has ended";
}

} // namespace

int CPellmarApp::InitInstance(const std::vector<std::string>& files)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Talvex"));
    QCoreApplication::setApplicationName(QStringLiteral("pellmar"));
    // Declared before the guard: at the end the guard stops first, the providers go last.
    const COpenSslProviders providers;
    if (!providers.IsReady()) {
        ShowMessage(nullptr,
                    {0, QString::fromStdString(providers.GetError()), EMessageKind::Error});
        return kExitFailure;
    }
    CSingleInstance guard(&CPellmarApp::PostRequest);
    switch (guard.Start(RequestOf(files))) {
    case EInstanceStart::Handed:
        return 0;
    case EInstanceStart::Failed:
        ReportStartFailure(guard.GetError());
        return kExitFailure;
    case EInstanceStart::First:
        break;
    }
    ComputeMachineId();
    std::string reason;
    if (!StartDataFolders(reason)) {
        MessageBoxError(nullptr, kIdsConfFilesHaveProblems, reason);
        return kExitFailure;
    }
    // Held until the program ends: it alone writes to the data folder meanwhile.
    const CDataFolderLock writer(g_szDataFolder, EDataWriter::Window);
    if (!writer.IsHeld()) {
        ReportStartFailure(WriterRefusal(writer));
        return kExitFailure;
    }
    if (!GetRepository(&reason)) {
        MessageBoxError(nullptr, kIdsConfFilesHaveProblems, reason);
        return kExitFailure;
    }
    RunMainWindow(files);
    return 0;
}

void CPellmarApp::PostRequest(SInstanceRequest request)
{
    // The request goes whole: its m_waiting counts the files as waiting until the window has
    // worked them off, or until the request is dropped with no window to take it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [request = std::move(request)] {
            if (CPellmarDlg* mainWnd = CPellmarDlg::GetMainWnd()) {
                mainWnd->OnBringToFront(QByteArray::fromStdString(request.m_activationToken));
                mainWnd->QueueDecryptions(request.m_files, request.m_waiting);
            }
        },
        Qt::QueuedConnection);
}

void CPellmarApp::RunMainWindow(const std::vector<std::string>& files)
{
    CPellmarDlg mainWnd;
    // Worked off once the window's loop runs.
    mainWnd.QueueDecryptions(files);
    mainWnd.exec();
    // The repository goes before the window, which may no longer reach it then.
    DeleteRepository();
}
