#pragma once

#include <QString>

#include <string>

class CKnownKey;
class QWidget;

// How the windows show a key recorded in known_keys.conf, and their one error over that file.

// The recorded fingerprint on two lines, as windows show fingerprints; a recorded text that no
// longer reads as a fingerprint is shown as it stands.
QString RecordedFingerprintLines(const CKnownKey& recorded);

// When the key was first seen, as the user reads dates; empty when its stamp names no valid time.
QString FirstSeenDate(const CKnownKey& recorded);

// The error box over known_keys.conf that cannot be read or saved, with the file and why under it
// when reason is given.
void SayKnownKeysFailed(QWidget* parent, const std::string& reason = {});
