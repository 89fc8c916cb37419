#pragma once

#include "app/key_check.h"
#include "crypto/public_key.h"

#include <optional>
#include <string>

class QWidget;

// The window program's side of the known keys: every key fetched for a destination passes here
// before anything is done with it. A first key is recorded without a word and the recorded key
// goes through; a changed one is put before the user in a warning box of its own, whose default
// is Cancel. Returns the check of a key that may be used. A changed key the user chose to use is
// not recorded yet: RecordChosenKey records it once the work it was fetched for is done, so that a
// cancelled dialog or a failed encryption leaves the key recorded before in place. Nothing when
// the user cancelled (nothing is recorded then) or when the known keys cannot be read or saved,
// which an error box has said.
std::optional<CKeyCheck> AcceptFetchedKey(QWidget* parent, const std::string& destinationName,
                                          const std::string& url, const CPublicKey& key);

// Records the changed key of check, which AcceptFetchedKey let through; true at once for a key
// already recorded. False when known_keys.conf cannot be saved, which an error box has said.
bool RecordChosenKey(QWidget* parent, const CKeyCheck& check);
