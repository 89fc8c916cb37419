#pragma once

#include "crypto/public_key.h"

#include <string>

class QWidget;

// The window program's side of the known keys: every key fetched for a destination passes here
// before anything is done with it. A first key is recorded without a word and the recorded key
// goes through; a changed one is put before the user in a warning box of its own, whose default
// is Cancel. True to go on. False when the user cancelled (nothing is recorded then) or when the
// known keys cannot be read or saved, which an error box has said.
bool AcceptFetchedKey(QWidget* parent, const std::string& destinationName, const std::string& url,
                      const CPublicKey& key);
