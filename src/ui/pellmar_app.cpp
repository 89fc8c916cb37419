#include "ui/pellmar_app.h"

#include "app/repository.h"
#include "app/single_instance.h"
#include "config/machine_id.h"
#include "crypto/openssl_providers.h"
#include "ui/message_box.h"
#include "ui/pellmar_dlg.h"
#include "ui/strings.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kExitFailure = 1;

SInstanceRequest RequestOf(const QStringList& files)
{
    SInstanceRequest request;
    for (const QString& file : files)
        request.m_files.push_back(QFile::encodeName(file).toStdString());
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

} // namespace

int CPellmarApp::InitInstance(const QStringList& files)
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
    if (!m_folders.BuildDataFolders()) {
        MessageBoxError(nullptr, kIdsConfFilesHaveProblems, m_folders.m_szErrorText);
        return kExitFailure;
    }
    SetFolderPaths(m_folders.m_szDataFolder, m_folders.m_szKeysFolder, m_folders.m_szTempFolder);
    RemoveStaleTempFiles();
    std::string reason;
    if (!GetRepository(&reason)) {
        MessageBoxError(nullptr, kIdsConfFilesHaveProblems, reason);
        return kExitFailure;
    }
    RunMainWindow(files);
    return 0;
}

void CPellmarApp::PostRequest(SInstanceRequest request)
{
    QStringList files;
    for (const std::string& file : request.m_files)
        files << QFile::decodeName(QByteArray::fromStdString(file));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [files, token = QByteArray::fromStdString(request.m_activationToken)] {
            if (CPellmarDlg* mainWnd = CPellmarDlg::GetMainWnd()) {
                mainWnd->OnBringToFront(token);
                mainWnd->QueueDecryptions(files);
            }
        },
        Qt::QueuedConnection);
}

void CPellmarApp::RunMainWindow(const QStringList& files)
{
    CPellmarDlg mainWnd;
    // Worked off once the window's loop runs.
    mainWnd.QueueDecryptions(files);
    mainWnd.exec();
    // The repository goes before the window, which may no longer reach it then.
    DeleteRepository();
}
