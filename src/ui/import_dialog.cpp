/*
 * Drives the key pair import dialog. The constructor wires the Browse button, OnBrowse fills the
 * file field from an Open dialog, and OnOK checks the entries before accepting. ReadControls and
 * ShowMembers copy between the controls and the member strings. Each handler reads the controls
 * first, so typed text is current. FirstFailedCheck hands the checks to FirstFailedKeyImportCheck
 * against the repository's key pair list and maps the fault to a message and the field to focus.
 */
#include "ui/import_dialog.h"

#include "app/key_import_check.h"
#include "app/repository.h"
#include "config/text_bound.h"
#include "crypto/key_pair.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"
#include "ui/strings.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kExportSuffix = QStringLiteral("exp");

} // namespace

CImportDialog::CImportDialog(QWidget* parent) : CTemplateDialog(kImportTemplate, parent)
{
    connect(Control<QPushButton>(kIdBrowse), &QPushButton::clicked, this, &CImportDialog::OnBrowse);
}

std::string CImportDialog::NativeFilePath() const
{
    // m_strFile holds UTF-8 from the field. It is re-encoded with Qt's file-name codec, so the
    // checks open the file under its file-system bytes.
    return QFile::encodeName(QString::fromStdString(m_strFile)).toStdString();
}

void CImportDialog::OnBrowse()
{
    // Reading first matters because ShowMembers writes both fields back after a choice; an unread
    // typed name would be lost.
    ReadControls();
    SFileDialogSetup setup;
    setup.m_mode = QFileDialog::AcceptOpen;
    setup.m_nFilterId = kIdsKeyPairExportFilter;
    setup.m_defaultSuffix = kExportSuffix;
    // A typed path opens the dialog in its folder with its name proposed.
    setup.m_initialName = QString::fromStdString(m_strFile);
    const std::optional<QString> chosen = RunFileDialog(this, setup);
    if (!chosen)
        return;
    // Stored as UTF-8 like a typed path; NativeFilePath converts it back for file access.
    m_strFile = chosen->toStdString();
    ShowMembers();
}

void CImportDialog::OnOK()
{
    ReadControls();
    const std::optional<SFailedCheck> failed = FirstFailedCheck();
    if (!failed) {
        accept();
        return;
    }
    // The reason is empty for most faults. After the box, focus goes to the field concerned.
    MessageBoxExclamation(this, failed->m_nMessageId, failed->m_reason);
    FocusField(failed->m_nFieldId);
}

std::optional<CImportDialog::SFailedCheck> CImportDialog::FirstFailedCheck()
{
    // The repository lives as long as the main window, which every caller of this dialog has.
    std::string reason;
    const std::optional<EKeyImportFault> fault = FirstFailedKeyImportCheck(
        *GetRepository()->m_pKeyPairList, m_strName, NativeFilePath(), m_szKeyFileName, reason);
    if (!fault)
        return std::nullopt;
    switch (*fault) {
    case EKeyImportFault::NoName:
        return SFailedCheck {kIdsSetName, kIdKeyPairName};
    case EKeyImportFault::NameTooLong:
        // A too-long name carries the bound text from TooLongText as its reason.
        return SFailedCheck {kIdsSetName, kIdKeyPairName, TooLongText(kNameBound)};
    case EKeyImportFault::NoFile:
        return SFailedCheck {kIdsSetFileName, kIdImportFile};
    case EKeyImportFault::FileMissing:
        return SFailedCheck {kIdsExportFileMissing, kIdImportFile};
    case EKeyImportFault::NotKeyExportFile:
        // Only this fault passes on the reason the checker wrote.
        return SFailedCheck {kIdsNotKeyExportFile, kIdImportFile, reason};
    case EKeyImportFault::KeyPairExists:
        return SFailedCheck {kIdsKeyPairExists, kIdImportFile};
    }
    return std::nullopt;
}

void CImportDialog::ReadControls()
{
    m_strName = Field(kIdKeyPairName).text().toStdString();
    m_strFile = Field(kIdImportFile).text().toStdString();
}

void CImportDialog::ShowMembers()
{
    Field(kIdKeyPairName).setText(QString::fromStdString(m_strName));
    Field(kIdImportFile).setText(QString::fromStdString(m_strFile));
}
