#pragma once

#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "crypto/public_key.h"

#include <optional>
#include <string>

// Trust on first use for destination keys. Every front end that fetches a destination's public
// key sets it against known_keys.conf here before it encrypts anything: a new URL's key is
// recorded without a word, the recorded key goes through, and a key whose GUID or fingerprint
// differs from the recorded one is put before the user, who decides. Nothing is ever refused
// here on the user's behalf.

enum class EKeyStatus {
    New,     // nothing is recorded for the URL
    Same,    // the recorded GUID and fingerprint
    Changed, // a GUID or fingerprint other than the recorded one
};

// A fetched key set against what is recorded for its URL.
class CKeyCheck {
public:
    CKeyCheck(std::string url, std::string guid, CKeyFingerprint fingerprint,
              std::optional<CKnownKey> recorded);

    EKeyStatus GetStatus() const { return m_status; }
    const std::string& GetUrl() const { return m_szUrl; }
    // The fetched key's GUID and fingerprint.
    const std::string& GetGuid() const { return m_szGuid; }
    const CKeyFingerprint& GetFingerprint() const { return m_fingerprint; }
    // What was recorded for the URL; null for a new key.
    const CKnownKey* GetRecorded() const { return m_recorded ? &*m_recorded : nullptr; }

    // Records the fetched key for the URL, replacing what was recorded: at once for a new key,
    // after the user chose to go on for a changed one. verified says the user compared its
    // fingerprint with the key's owner. The key counts as first seen now, unless it is the
    // recorded one. False when known_keys.conf cannot be saved.
    [[nodiscard]] bool Record(bool verified) const;

private:
    std::string m_szUrl;
    std::string m_szGuid;
    CKeyFingerprint m_fingerprint;
    std::optional<CKnownKey> m_recorded;
    EKeyStatus m_status;
};

// Sets key, just fetched from url, against known_keys.conf in the data folder. Nothing when the
// key has no fingerprint, or when the file cannot be read or is damaged: then problem, when given,
// says which file and why ("PATH: line 3 should begin with URL="), and the file is left as it is.
std::optional<CKeyCheck> CheckFetchedKey(const std::string& url, const CPublicKey& key,
                                         std::string* problem = nullptr);

// Loads known_keys.conf from the data folder into list, for showing and changing entries. False
// when it cannot be read or is damaged; then problem, when given, says which file and why.
[[nodiscard]] bool LoadKnownKeys(CKnownKeyList& list, std::string* problem = nullptr);
