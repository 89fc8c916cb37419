// The commands of the program's main thing: Encrypt for the selected destination, and Decrypt of
// a container chosen in an Open dialog or dropped on the main window. The encryption and the
// decryption themselves run behind a progress window (CProgressDlg), on a worker thread.

#include "ui/pellmar_dlg.h"

#include "app/repository.h"
#include "crypto/file_decryption.h"
#include "crypto/file_encryption.h"
#include "crypto/key_strength.h"
#include "ui/file_dialogs.h"
#include "ui/key_change_warning.h"
#include "ui/message_box.h"
#include "ui/progress_dlg.h"
#include "ui/published_key.h"
#include "ui/strings.h"
#include "util/container_name.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Result codes of the output-name dialog, kept in m_nFileDialogResult.
constexpr int kFileDialogOk = 1;
constexpr int kFileDialogCancel = 2;

const QString kContainerSuffix = QStringLiteral("enp");

// File names are bytes here; Qt shows them decoded with the locale's encoding.
std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The container name proposed for source: its file name, no folder, with the last extension
// replaced by ".enp".
QString ProposedContainerName(const QString& source)
{
    return DisplayPath(DefaultContainerPath(NativePath(QFileInfo(source).fileName())));
}

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The output-name dialog of a decryption: where the restored file goes, proposing the name the
// container carries, in the container's folder. Its result code goes to the owner's
// m_nFileDialogResult, which tells the decrypt command a cancelled dialog from a failure.
std::optional<std::string> AskOutputFileName(const std::string& proposedName,
                                             const QString& containerPath, CPellmarDlg& owner)
{
    const std::optional<QString> path = RunFileDialog(&owner, {QFileDialog::AcceptSave,
                                                               kIdsAllFilesFilter,
                                                               {},
                                                               DisplayPath(proposedName),
                                                               FolderOf(containerPath)});
    owner.m_nFileDialogResult = path ? kFileDialogOk : kFileDialogCancel;
    if (!path)
        return std::nullopt;
    return NativePath(*path);
}

// What the progress window says it works on.
QString WorkText(const char* verb, const QString& path)
{
    return QString::fromLatin1(verb) + u' ' + QFileInfo(path).fileName();
}

} // namespace

void CPellmarDlg::OnEncrypt()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Fetched before anything is asked: without the recipient's key there is nothing to do. A
    // fetch the user stopped ends the command; that was the user's choice, and nothing is said.
    const CDestination& destination = *Destinations().GetAt(row);
    const std::optional<SPublishedKey> published = FetchPublishedKey(this, destination.GetUrl());
    if (!published)
        return;
    if (!published->m_pKey) {
        MessageBoxError(this,
                        published->m_bReached ? kIdsCannotDownloadPublicKey : kIdsUrlUnreachable,
                        published->m_reason);
        return;
    }
    if (const std::optional<std::string> weakness = KeyWeakness(*published->m_pKey)) {
        MessageBoxError(this, kIdsFailedToEncrypt, TooWeakText(destination.GetUrl(), *weakness));
        return;
    }
    const std::optional<CKeyCheck> accepted =
        AcceptFetchedKey(this, destination.GetName(), destination.GetUrl(), *published->m_pKey);
    if (!accepted)
        return;
    const std::optional<QString> source = RunFileDialog(this, {});
    if (!source)
        return;
    // Beside the source, where the user looks for it.
    const std::optional<QString> container =
        RunFileDialog(this, {QFileDialog::AcceptSave, kIdsEncryptedFilesFilter, kContainerSuffix,
                             ProposedContainerName(*source), FolderOf(*source)});
    if (!container)
        return;
    const std::string sourcePath = NativePath(*source);
    const std::string containerPath = NativePath(*container);
    const CPublicKey& recipient = *published->m_pKey;
    bool encrypted = false;
    std::string failure;
    CProgressDlg progress(this, WorkText("Encrypting", *source));
    const bool finished = progress.Run([&](const ProgressCallback& report) {
        encrypted = EncryptFile(sourcePath, containerPath, recipient, &failure, report);
    });
    if (encrypted) {
        // Only now is a changed key the user chose recorded: a cancelled dialog or a failed
        // encryption keeps the key recorded before. A failed save is said; the container stays.
        RecordChosenKey(this, *accepted);
        return;
    }
    // A cancelled encryption is the user's choice: it has left nothing, and nothing is said.
    if (finished)
        MessageBoxError(this, kIdsFailedToEncrypt, failure);
}

void CPellmarDlg::OnDecrypt()
{
    const std::optional<QString> container = RunFileDialog(
        this, {QFileDialog::AcceptOpen, kIdsEncryptedFilesFilter, kContainerSuffix, {}});
    if (container)
        DoDecrypt(*container);
}

void CPellmarDlg::DoDecrypt(const QString& containerPath)
{
    DoDecrypt(NativePath(containerPath));
}

void CPellmarDlg::DoDecrypt(const std::string& path)
{
    m_nFileDialogResult = kFileDialogOk;
    const QString containerPath = DisplayPath(path);
    const CKeyPairList& keyPairs = *GetRepository()->m_pKeyPairList;
    EDecryptResult result = EDecryptResult::Failed;
    CProgressDlg progress(this, WorkText("Decrypting", containerPath));
    // Both callbacks are called on the worker thread.
    const KeyPairFinder findKeyPair = [&keyPairs](const std::string& keyGuid) {
        // The list is only read here, and nothing can change it meanwhile: until the work ends,
        // the user's input waits and then the progress window keeps the user out of every other
        // window.
        return keyPairs.FindKeyPair(keyGuid);
    };
    const OutputNameAsker askOutputFileName = [&](const std::string& proposedName) {
        // The dialog belongs to the user-interface thread; the worker waits for the answer.
        std::optional<std::string> output;
        progress.RunOnUiThread(
            [&] { output = AskOutputFileName(proposedName, containerPath, *this); });
        return output;
    };
    std::string failure;
    const bool finished = progress.Run([&](const ProgressCallback& report) {
        result = DecryptFile(path, findKeyPair, askOutputFileName, &failure, report);
    });
    // A cancelled output-name dialog or progress window is the user's choice, not a failure to
    // report.
    if (result != EDecryptResult::Decrypted && m_nFileDialogResult == kFileDialogOk && finished)
        MessageBoxError(this, kIdsCannotDecrypt, failure);
}
