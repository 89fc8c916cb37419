#include "ui/key_creator_dialog.h"

#include "app/repository.h"
#include "ui/active_window_scope.h"
#include "ui/destination_dlg.h"
#include "ui/key_manager_dlg.h"
#include "ui/message_box.h"
#include "ui/pellmar_dlg.h"
#include "ui/strings.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <thread>

namespace {

// The fields and buttons the sequence disables, in the order they are disabled.
constexpr int kInputIds[] = {kIdKeyPairName, kIdFtpLocation, kIdFtpUser, kIdFtpPassword,
                             kIdAnonymous,   kIdWebUrl,      kIdOk,      kIdCancel};

} // namespace

CKeyCreatorDialog::CKeyCreatorDialog(CKeyManagerDlg& owner)
    : CTemplateDialog(kKeyCreatorTemplate, &owner), m_owner(owner)
{
}

void CKeyCreatorDialog::reject()
{
    // Escape, Cancel and the close box wait for the sequence: it cleans up after itself.
    if (m_bBusy)
        return;
    CTemplateDialog::reject();
}

void CKeyCreatorDialog::OnInitDialog()
{
    const CInternetSetting& settings = *GetRepository()->m_pInternetSetting;
    m_strFtp = settings.GetFtp();
    m_strUserId = settings.GetUser();
    m_strPassword = settings.GetPassword();
    m_bAnonymous = settings.IsAnonymous();
    m_strUrl = settings.GetUrl();
    ShowMembers();
    auto* progress = Control<QProgressBar>(kIdCreationProgress);
    progress->setRange(0, 100);
    progress->setValue(0);
}

void CKeyCreatorDialog::OnOK()
{
    if (m_bBusy)
        return;
    ReadControls();
    // Disabling the focused button moves the focus away; it comes back after a failure.
    const QPointer<QWidget> focused = focusWidget();
    m_bBusy = true;
    EnableInput(false);
    const SKeyPairCreation creation = CreateKeyPair();
    EnableInput(true);
    m_bBusy = false;
    if (creation.m_bListed)
        m_owner.ShowInsertedEntry(m_nRow);
    if (creation.m_nFailure == 0)
        OfferDestination();
    // A key pair kept after a failed publication is there to stay: another try would be refused
    // its name.
    if (creation.m_bListed) {
        accept();
        return;
    }
    if (m_bFocusName)
        Field(kIdKeyPairName).setFocus(Qt::OtherFocusReason);
    else if (focused)
        focused->setFocus(Qt::OtherFocusReason);
}

SKeyPairCreation CKeyCreatorDialog::CreateKeyPair()
{
    m_pKeyPair = nullptr;
    m_bFocusName = false;
    m_nRow = m_owner.NewEntryRow();
    CPellmarRepository& repository = *GetRepository();
    const SKeyPublication publication {m_strFtp, m_strUserId, m_strPassword, m_bAnonymous,
                                       m_strUrl};
    // A sequence ended by an exception made no key pair.
    SKeyPairCreation creation {kIdsKeyPairNotCreated, false};
    std::string reason;
    RunOnWorker([&] {
        creation = RunKeyPairCreation(*repository.m_pKeyPairList, m_nRow, m_strName, publication,
                                      *repository.m_pKeyGenerator, *this, reason);
    });
    if (creation.m_nFailure == 0) {
        m_pKeyPair = repository.m_pKeyGenerator->GetKeyPair();
        return creation;
    }
    m_bFocusName = creation.m_nFailure == kIdsSetName || creation.m_nFailure == kIdsNameUsed;
    if (creation.m_bListed)
        reason += (reason.empty() ? "" : "\n") + KeptKeyPairAdvice(m_strName, publication);
    MessageBoxError(this, creation.m_nFailure, reason);
    return creation;
}

void CKeyCreatorDialog::OfferDestination()
{
    if (m_strFtp.empty() || m_strUrl.empty() ||
        GetRepository()->m_pDestinationList->IsUrlUsed(m_strUrl, -1))
        return;
    if (!MessageBoxQuestion(this, kIdsRegisterPublicKey))
        return;
    CDestinationDlg dialog(this);
    dialog.m_strUrl = m_strUrl; // shown read-only
    if (RunModal(dialog) != QDialog::Accepted || !dialog.m_pDestination)
        return;
    if (CPellmarDlg* mainWnd = CPellmarDlg::GetMainWnd())
        mainWnd->InsertDestination(std::move(*dialog.m_pDestination));
}

void CKeyCreatorDialog::RunOnWorker(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // The caller's result stays as it set it before: a failure.
        }
        // Queued: the loop may not have started yet, and it must be quit on its own thread. It
        // comes after every step the work posted, so all of them are shown first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // exec() also returns when the application is asked to quit; the work still ends first.
    worker.join();
}

void CKeyCreatorDialog::OnStatus(int id)
{
    // Queued to the dialog itself: dropped, not run, should the dialog be gone by then.
    QMetaObject::invokeMethod(
        this, [this, id] { SetStatus(id); }, Qt::QueuedConnection);
}

void CKeyCreatorDialog::OnProgress(int position)
{
    QMetaObject::invokeMethod(
        this, [this, position] { SetProgress(position); }, Qt::QueuedConnection);
}

void CKeyCreatorDialog::ShowMembers()
{
    Field(kIdKeyPairName).setText(QString::fromStdString(m_strName));
    Field(kIdFtpLocation).setText(QString::fromStdString(m_strFtp));
    Field(kIdFtpUser).setText(QString::fromStdString(m_strUserId));
    Field(kIdFtpPassword).setText(QString::fromStdString(m_strPassword));
    Control<QCheckBox>(kIdAnonymous)->setChecked(m_bAnonymous);
    Field(kIdWebUrl).setText(QString::fromStdString(m_strUrl));
}

void CKeyCreatorDialog::ReadControls()
{
    m_strName = Field(kIdKeyPairName).text().toStdString();
    m_strFtp = Field(kIdFtpLocation).text().toStdString();
    m_strUserId = Field(kIdFtpUser).text().toStdString();
    m_strPassword = Field(kIdFtpPassword).text().toStdString();
    m_bAnonymous = Control<QCheckBox>(kIdAnonymous)->isChecked();
    m_strUrl = Field(kIdWebUrl).text().toStdString();
}

void CKeyCreatorDialog::EnableInput(bool enable)
{
    for (int id : kInputIds)
        Control<QWidget>(id)->setEnabled(enable);
}

void CKeyCreatorDialog::SetStatus(int id)
{
    auto* status = Control<QLabel>(kIdCreationStatus);
    status->setText(LoadString(id));
    status->repaint();
}

void CKeyCreatorDialog::SetProgress(int position)
{
    auto* progress = Control<QProgressBar>(kIdCreationProgress);
    progress->setValue(position);
    progress->repaint();
}
