#include "ui/key_property_dialog.h"

#include "app/repository.h"
#include "config/text_bound.h"
#include "crypto/key_fingerprint.h"
#include "crypto/key_pair.h"
#include "ui/active_window_scope.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"
#include "ui/strings.h"
#include "util/time_stamp.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kKeyPairSuffix = QStringLiteral("exp");
const QString kPublicKeySuffix = QStringLiteral("key");

// Shown for the creation date and the fingerprint of a key pair whose file is missing or damaged.
const QString kUnknown = QStringLiteral("unknown");

CKeyPairList& KeyPairs()
{
    // The repository lives as long as the main window, which every caller of this dialog has.
    return *GetRepository()->m_pKeyPairList;
}

} // namespace

CKeyPropertyDialog::CKeyPropertyDialog(QWidget* parent)
    : CTemplateDialog(kKeyPropertyTemplate, parent)
{
    connect(Control<QPushButton>(kIdExportKeyPair), &QPushButton::clicked, this,
            &CKeyPropertyDialog::OnExportKeyPair);
    connect(Control<QPushButton>(kIdExportPublicKey), &QPushButton::clicked, this,
            &CKeyPropertyDialog::OnExportPublicKey);
}

void CKeyPropertyDialog::OnInitDialog()
{
    NameField().setText(QString::fromStdString(m_strName));
    // Made from the key pair file's bytes: shown as it is, never as markup.
    Control<QLabel>(kIdCreateDate)->setTextFormat(Qt::PlainText);
    const std::unique_ptr<CKeyPair> pair = KeyPairs().LoadKeyPairAt(m_nIndex);
    Control<QLabel>(kIdCreateDate)->setText(CreationText(pair.get()));
    QLabel* fingerprint = Control<QLabel>(kIdKeyFingerprint);
    fingerprint->setTextFormat(Qt::PlainText);
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fingerprint->setText(FingerprintText(pair.get()));
}

QString CKeyPropertyDialog::FingerprintText(const CKeyPair* pair)
{
    const std::optional<CKeyFingerprint> fingerprint =
        FingerprintOfKey(pair ? pair->GetKey() : nullptr);
    return fingerprint ? QString::fromStdString(fingerprint->HexLines()) : kUnknown;
}

QString CKeyPropertyDialog::CreationText(const CKeyPair* pair)
{
    std::string text;
    if (pair)
        FormatTimeStamp(pair->GetCreated(), text);
    // Also for a stamp that names no valid time: the field is never left blank or stale.
    return text.empty() ? kUnknown : QString::fromStdString(text);
}

void CKeyPropertyDialog::OnOK()
{
    const std::string name = NameField().text().toStdString();
    // keys.conf would refuse the name, and the opener would then show a name the list has not.
    if (IsTooLong(name, kNameBound)) {
        RefuseName(kIdsSetName, TooLongText(kNameBound));
        return;
    }
    const CKeyPairOfConf* entry = KeyPairs().GetAt(m_nIndex);
    if (entry && KeyPairs().WouldPassReadLimit(CKeyPairOfConf(name, entry->GetFile()), m_nIndex)) {
        RefuseName(kIdsConfFilesHaveProblems, KeyPairs().TooLargeText());
        return;
    }
    m_strName = name;
    accept();
}

void CKeyPropertyDialog::RefuseName(int messageId, const std::string& reason)
{
    MessageBoxError(this, messageId, reason);
    FocusField(kIdKeyPairName);
}

void CKeyPropertyDialog::OnExportKeyPair()
{
    const std::optional<std::string> path =
        RunExportDialog(this, kKeyPairSuffix, kIdsExportKeyPair, kIdsKeyPairExportFilter);
    if (!path)
        return;
    // The file as it is, byte for byte, whether or not it reads as a key pair.
    std::string reason;
    if (!KeyPairs().CopyKeyFileTo(*path, m_nIndex, &reason))
        MessageBoxError(this, kIdsKeyPairNotExported, reason);
}

void CKeyPropertyDialog::OnExportPublicKey()
{
    const std::optional<std::string> path =
        RunExportDialog(this, kPublicKeySuffix, kIdsExportPublicKey, kIdsPublicKeyExportFilter);
    if (!path)
        return;
    std::string reason;
    if (!KeyPairs().ExportPublicKeyTo(*path, m_nIndex, &reason))
        MessageBoxError(this, kIdsPublicKeyNotExported, reason);
}

QLineEdit& CKeyPropertyDialog::NameField() const
{
    return *Control<QLineEdit>(kIdKeyPairName);
}

CExportDialog::CExportDialog(QWidget* parent, const QString& defaultExtension, int titleId,
                             int filterId)
    : QFileDialog(parent), m_strTitle(LoadString(titleId))
{
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::HideNameFilterDetails);
    setNameFilters(NameFiltersOf(LoadString(filterId)));
    setDefaultSuffix(defaultExtension);
    setWindowTitle(m_strTitle);
}

std::optional<std::string> RunExportDialog(QWidget* parent, const QString& defaultExtension,
                                           int titleId, int filterId)
{
    CExportDialog dialog(parent, defaultExtension, titleId, filterId);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}
