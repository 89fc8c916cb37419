/*
 * Turns a recorded known key into what windows show, its fingerprint on two lines and its
 * first-seen date, and shows the one error box over known_keys.conf.
 */
#include "ui/known_key_text.h"

#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "ui/message_box.h"
#include "util/time_stamp.h"

QString RecordedFingerprintLines(const CKnownKey& recorded)
{
    const std::optional<CKeyFingerprint> fingerprint = ParseFingerprint(recorded.GetFingerprint());
    return QString::fromStdString(fingerprint ? fingerprint->HexLines()
                                              : recorded.GetFingerprint());
}

QString FirstSeenDate(const CKnownKey& recorded)
{
    std::string date;
    FormatTimeStamp(recorded.GetFirstSeen(), date);
    return QString::fromStdString(date);
}

void SayKnownKeysFailed(QWidget* parent, const std::string& reason)
{
    // With the default empty reason, the box gets no second line, since ShowMessage skips an empty
    // m_reason.
    ShowMessage(parent, {0,
                         QStringLiteral("The known keys (known_keys.conf in the data folder) "
                                        "cannot be read or saved."),
                         EMessageKind::Error, QString::fromStdString(reason)});
}
