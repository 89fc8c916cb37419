/*
 * Shows and edits the known-key record of one destination's URL. The constructor builds a form of
 * read-only, selectable labels and three buttons, then ShowRecord fills them from the list. Each
 * button handler reads or changes the list entry for m_szUrl and calls ShowRecord again, so the
 * window follows the list's current state. ShowDestinationKey loads the list and owns it for the
 * dialog's modal run.
 */
#include "ui/destination_key_dlg.h"

#include "app/key_check.h"
#include "config/destination_list.h"
#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "ui/active_window_scope.h"
#include "ui/known_key_text.h"
#include "ui/message_box.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// A label for a text from outside (a name, a URL, the file's contents): shown as it is, never as
// markup, and selectable so that it can be copied.
QLabel* NewTextLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setText(text);
    return label;
}

} // namespace

CDestinationKeyDlg::CDestinationKeyDlg(QWidget* parent, CKnownKeyList& list,
                                       const CDestination& destination)
    : QDialog(parent), m_list(list), m_szUrl(destination.GetUrl())
{
    setWindowTitle(QStringLiteral("Destination Key"));
    // The note is shown only while the list has no entry for the URL.
    m_pNote = new QLabel(
        QStringLiteral("No key is recorded for this URL yet: it is recorded at the next fetch."),
        this);
    auto* form = new QFormLayout;
    AddValueRow(*form, QStringLiteral("Destination:"),
                QString::fromStdString(destination.GetName()));
    AddValueRow(*form, QStringLiteral("URL:"), QString::fromStdString(m_szUrl));
    // Rows made without text are filled by ShowRecord, which is why their labels are kept.
    m_pGuid = AddValueRow(*form, QStringLiteral("Key GUID:"));
    // FingerprintRow also sets m_pFingerprint and m_pCopy, which ShowRecord needs.
    form->addRow(QStringLiteral("Fingerprint:"), FingerprintRow());
    m_pFirstSeen = AddValueRow(*form, QStringLiteral("First seen:"));
    m_pVerified = AddValueRow(*form, QStringLiteral("Verified:"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_pMarkVerified =
        buttons->addButton(QStringLiteral("Mark as verified"), QDialogButtonBox::ActionRole);
    m_pForget = buttons->addButton(QStringLiteral("Forget"), QDialogButtonBox::ActionRole);
    connect(m_pMarkVerified, &QPushButton::clicked, this, &CDestinationKeyDlg::OnMarkVerified);
    connect(m_pForget, &QPushButton::clicked, this, &CDestinationKeyDlg::OnForget);
    // Close has the reject role in the box, so it ends the run through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pNote);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Called last: ShowRecord touches every label and button, so all of them must exist by then.
    ShowRecord();
}

QLabel* CDestinationKeyDlg::AddValueRow(QFormLayout& form, const QString& label,
                                        const QString& text)
{
    // Parented to the dialog, which destroys it; the caller keeps the pointer only for later
    // updates.
    QLabel* value = NewTextLabel(text, this);
    form.addRow(label, value);
    return value;
}

// The fingerprint in a fixed-width font, so that its groups line up, with the Copy button.
QWidget* CDestinationKeyDlg::FingerprintRow()
{
    auto* row = new QWidget(this);
    // The label and the button are children of row, so the form takes the whole row as one widget.
    m_pFingerprint = NewTextLabel({}, row);
    m_pFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pCopy = new QPushButton(QStringLiteral("&Copy"), row);
    connect(m_pCopy, &QPushButton::clicked, this, &CDestinationKeyDlg::OnCopy);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pFingerprint);
    layout->addWidget(m_pCopy, 0, Qt::AlignTop);
    return row;
}

void CDestinationKeyDlg::ShowRecord()
{
    // Looked up again on each call, since MarkVerified and Forget change the entry or remove it.
    const CKnownKey* key = m_list.Find(m_szUrl);
    m_pNote->setVisible(key == nullptr);
    m_pCopy->setEnabled(key != nullptr);
    m_pForget->setEnabled(key != nullptr);
    // A key that is already verified cannot be marked again.
    m_pMarkVerified->setEnabled(key != nullptr && !key->IsVerified());
    if (key == nullptr) {
        for (QLabel* field : {m_pGuid, m_pFingerprint, m_pFirstSeen, m_pVerified})
            field->clear();
        return;
    }
    const QString firstSeen = FirstSeenDate(*key);
    m_pGuid->setText(QString::fromStdString(key->GetGuid()));
    m_pFingerprint->setText(RecordedFingerprintLines(*key));
    // An empty date from FirstSeenDate reads "unknown".
    m_pFirstSeen->setText(firstSeen.isEmpty() ? QStringLiteral("unknown") : firstSeen);
    m_pVerified->setText(key->IsVerified() ? QStringLiteral("yes") : QStringLiteral("no"));
}

// The fingerprint on one line, the form that reads best where it is pasted.
void CDestinationKeyDlg::OnCopy()
{
    const CKnownKey* key = m_list.Find(m_szUrl);
    if (key == nullptr)
        return;
    // A recorded fingerprint that ParseFingerprint cannot read is copied as the raw recorded text.
    const std::optional<CKeyFingerprint> fingerprint = ParseFingerprint(key->GetFingerprint());
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(fingerprint ? fingerprint->HexText() : key->GetFingerprint()));
}

void CDestinationKeyDlg::OnMarkVerified()
{
    if (!m_list.MarkVerified(m_szUrl))
        SayKnownKeysFailed(this, m_list.GetErrorText());
    // Refreshed after a failed change too, so the window shows whatever the list now holds.
    ShowRecord();
}

void CDestinationKeyDlg::OnForget()
{
    // The record is all that tells a replaced key from the owner's: a stray Enter must not drop it.
    SMessage question {0,
                       QStringLiteral("Forget the key recorded for %1?\n\nThe next fetch from "
                                      "this URL records whatever key it then finds, without a "
                                      "warning.")
                           .arg(QString::fromStdString(m_szUrl)),
                       EMessageKind::Question};
    question.m_defaultButton = QMessageBox::No;
    if (ShowMessage(this, question) != QMessageBox::Yes)
        return;
    if (!m_list.Forget(m_szUrl))
        SayKnownKeysFailed(this, m_list.GetErrorText());
    ShowRecord();
}

void ShowDestinationKey(QWidget* parent, const CDestination& destination)
{
    // The list is declared before the dialog and is therefore destroyed after it, as the
    // constructor requires.
    CKnownKeyList list;
    if (std::string problem; !LoadKnownKeys(list, &problem)) {
        SayKnownKeysFailed(parent, problem);
        return;
    }
    CDestinationKeyDlg dialog(parent, list, destination);
    // The run's result is not used, because the buttons have already made their changes to the
    // list.
    RunModal(dialog);
}
