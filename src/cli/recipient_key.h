#pragma once

#include "crypto/public_key.h"

#include <memory>
#include <optional>
#include <string>

// Where --to points: a value holding "://" is an http/https URL, one holding another "/" the path
// of a public key file (./NAME for one in the working folder), anything else the exact name of
// one of the user's destinations, standing for its URL; a file of that name is never taken for
// it. Nothing, having said why, when it is none of these.
std::optional<std::string> RecipientLocation(const std::string& recipient);

// The public key from a public key file or an http/https URL of one. The download's temporary
// file is gone when this returns, whatever happened. Null, with problem set, when there is none.
std::unique_ptr<CPublicKey> ReadRecipient(const std::string& recipient, std::string& problem);

// What the command that checks a recipient's key is about to do with it, for its messages.
enum class EKeyUse {
    Encrypt,           // encrypt for it
    AddDestination,    // add a destination with its URL
    RenameDestination, // rename the destination with its URL
};

// Holds key, read from location (a public key file or an http/https URL), against the
// fingerprint the command asks for (--fingerprint; empty for none) and, for a URL, against the key
// recorded for it in the known keys. A first key is recorded and said so on stderr; a key matching
// the fingerprint asked for is recorded as verified. A key too weak to protect anything
// (KeyWeakness) is refused before any of this. kExitSuccess to go on; else the exit status,
// having said on stderr why, that the use did not happen, and what to do.
int CheckRecipientKey(const std::string& location, const std::string& askedFingerprint,
                      const CPublicKey& key, EKeyUse use);
