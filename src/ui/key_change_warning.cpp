/*
 * Screens a key fetched for a destination against the known keys. AcceptFetchedKey gets a status
 * from CheckFetchedKey. A same key passes and a new one is recorded at once. A changed one goes to
 * AskToUseChangedKey, whose text WarningText and RecordedSighting build. A changed key the user
 * accepts comes back unrecorded. RecordChosenKey records it later, so the two calls bracket the
 * work the key is fetched for.
 */
#include "ui/key_change_warning.h"

#include "ui/active_window_scope.h"
#include "ui/known_key_text.h"
#include "ui/strings.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Gives e.g. "first seen <date>, verified". An empty date from FirstSeenDate reads "at an unknown
// time".
QString RecordedSighting(const CKnownKey& recorded)
{
    const QString date = FirstSeenDate(recorded);
    return QStringLiteral("first seen %1, %2")
        .arg(date.isEmpty() ? QStringLiteral("at an unknown time") : date,
             recorded.IsVerified() ? QStringLiteral("verified") : QStringLiteral("not verified"));
}

QString WarningText(const std::string& destinationName, const CKeyCheck& check)
{
    // Only reached from AskToUseChangedKey, which is called for a Changed status alone.
    const CKnownKey& recorded = *check.GetRecorded();
    QString text =
        QStringLiteral("The public key of the destination \"%1\" is not the one "
                       "recorded for it.\n\nURL: %2\n\n")
            .arg(QString::fromStdString(destinationName), QString::fromStdString(check.GetUrl()));
    // The GUID lines appear only when the GUIDs differ. With the same GUID and a new key, only the
    // fingerprints are compared.
    if (recorded.GetGuid() != check.GetGuid())
        text += QStringLiteral("Key GUID recorded: %1\nKey GUID now: %2\n\n")
                    .arg(QString::fromStdString(recorded.GetGuid()),
                         QString::fromStdString(check.GetGuid()));
    text += QStringLiteral("Recorded fingerprint (%1):\n%2\n\nNew fingerprint:\n%3\n\n")
                .arg(RecordedSighting(recorded), RecordedFingerprintLines(recorded),
                     QString::fromStdString(check.GetFingerprint().HexLines()));
    return text +
           QStringLiteral("Someone may have replaced the key on the way or on the server, or the "
                          "recipient made a new key pair. Compare the new fingerprint with the "
                          "recipient (by phone or in person) before you use the new key.");
}

// True when the user chose to use the new key.
bool AskToUseChangedKey(QWidget* parent, const std::string& destinationName, const CKeyCheck& check)
{
    QMessageBox box(QMessageBox::Warning, LoadString(kIdsCaption),
                    WarningText(destinationName, check), QMessageBox::NoButton, parent);
    // Names and URLs are other people's texts: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    // Selectable text lets the user copy the fingerprints to compare them.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* use = box.addButton(QStringLiteral("&Use the new key"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both default and escape button, so Enter and Escape both refuse the new key.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    RunModal(box);
    // Any close other than the Use button, the close box included, leaves clickedButton different
    // from use and gives false.
    return box.clickedButton() == use;
}

} // namespace

std::optional<CKeyCheck> AcceptFetchedKey(QWidget* parent, const std::string& destinationName,
                                          const std::string& url, const CPublicKey& key)
{
    std::string problem;
    // A failure to read the known keys leaves its text in problem for the error box.
    std::optional<CKeyCheck> check = CheckFetchedKey(url, key, &problem);
    if (!check) {
        SayKnownKeysFailed(parent, problem);
        return std::nullopt;
    }
    switch (check->GetStatus()) {
    case EKeyStatus::Same:
        return check;
    case EKeyStatus::Changed:
        if (!AskToUseChangedKey(parent, destinationName, *check))
            return std::nullopt;
        return check;
    case EKeyStatus::New:
        break;
    }
    // Only a New status reaches here, and the key is recorded before it is returned.
    if (check->Record(false))
        return check;
    SayKnownKeysFailed(parent);
    return std::nullopt;
}

bool RecordChosenKey(QWidget* parent, const CKeyCheck& check)
{
    // Same and New statuses return true without writing, since AcceptFetchedKey already settled
    // them.
    if (check.GetStatus() != EKeyStatus::Changed || check.Record(false))
        return true;
    SayKnownKeysFailed(parent);
    return false;
}
