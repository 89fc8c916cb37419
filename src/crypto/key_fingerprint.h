#pragma once

#include <openssl/evp.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// What two people compare to know they hold the same public key: SHA-256 over the DER
// SubjectPublicKeyInfo of the key. It is made from the parsed key, so a PKCS#1 and a
// SubjectPublicKeyInfo file of one key give one fingerprint, the same that
// "openssl pkey -pubin -outform DER | sha256sum" prints. A key GUID is random and says nothing
// about the key; only the fingerprint does.
class CKeyFingerprint {
public:
    static constexpr std::size_t kSize = 32;
    using Digest = std::array<unsigned char, kSize>;

    explicit CKeyFingerprint(const Digest& digest) : m_digest(digest) {}

    const Digest& GetDigest() const { return m_digest; }
    bool operator==(const CKeyFingerprint&) const = default;

    // 64 upper-case hexadecimal digits in 16 groups of 4 joined by blanks, for reading aloud.
    std::string HexText() const;
    // The same on two lines of 8 groups, the form windows show.
    std::string HexLines() const;
    // "SHA256:" followed by the digest in unpadded base64, for copying.
    std::string Base64Text() const;

private:
    std::string HexGroups(char middleSeparator) const;

    Digest m_digest;
};

// The fingerprint of key's public half; nothing when key is null or cannot be encoded.
std::optional<CKeyFingerprint> FingerprintOfKey(EVP_PKEY* key);

// A fingerprint the user typed or pasted, in either text form: 64 hexadecimal digits in any case,
// or "SHA256:" (any case) and 43 base64 characters. Blanks and colons anywhere are ignored.
// Nothing for any other text.
std::optional<CKeyFingerprint> ParseFingerprint(std::string_view text);
