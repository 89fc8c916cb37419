/*
 * Turns SHA-256 fingerprints of public keys to and from text. FingerprintOfKey hashes the DER
 * SubjectPublicKeyInfo that i2d_PUBKEY writes. The three text methods format the stored digest,
 * and ParseFingerprint reads either form back after dropping blanks and colons. ParseBase64
 * re-encodes its result through Base64Text, so a text is accepted only when it is exactly the one
 * the formatter prints.
 */
#include "crypto/key_fingerprint.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

constexpr std::string_view kBase64Prefix = "SHA256:";
// 64: two hexadecimal digits for each of the 32 digest bytes.
constexpr std::size_t kHexDigits = 2 * CKeyFingerprint::kSize;
// 32 bytes are 43 base64 characters once the "=" that pads them to 44 is dropped.
constexpr std::size_t kBase64Digits = 43;
constexpr std::size_t kGroupDigits = 4;

struct OpenSslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// Keeps only characters absent from dropped; "AB: CD" with " :" gives "ABCD".
std::string WithoutAny(std::string_view text, std::string_view dropped)
{
    std::string kept;
    for (char c : text) {
        if (dropped.find(c) == std::string_view::npos)
            kept += c;
    }
    return kept;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// Gives -1 for anything but a hexadecimal digit in either case, which makes ParseHex refuse the
// whole text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const int upper = std::toupper(static_cast<unsigned char>(c));
    return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

std::optional<CKeyFingerprint> ParseHex(std::string_view digits)
{
    if (digits.size() != kHexDigits)
        return std::nullopt;
    CKeyFingerprint::Digest digest {};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(digits[2 * i]);
        const int low = HexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return CKeyFingerprint(digest);
}

std::optional<CKeyFingerprint> ParseBase64(std::string_view digits)
{
    if (digits.size() != kBase64Digits)
        return std::nullopt;
    // The dropped "=" is put back so the 44 characters form whole 4-character groups for
    // EVP_DecodeBlock.
    const std::string padded = std::string(digits) + "=";
    std::array<unsigned char, CKeyFingerprint::kSize + 1> decoded {};
    const int length =
        EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                        static_cast<int>(padded.size()));
    // EVP_DecodeBlock counts 3 bytes per group, padding included, so 44 characters give 33; any
    // other count means the text did not decode.
    if (length != static_cast<int>(decoded.size()))
        return std::nullopt;
    CKeyFingerprint::Digest digest {};
    std::copy_n(decoded.begin(), digest.size(), digest.begin());
    CKeyFingerprint fingerprint(digest);
    // Base64 lets the last character carry bits beyond the digest; only the one text that
    // encodes the digest names it.
    if (fingerprint.Base64Text().substr(kBase64Prefix.size()) != digits)
        return std::nullopt;
    return fingerprint;
}

} // namespace

std::string CKeyFingerprint::HexGroups(char middleSeparator) const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < m_digest.size(); ++i) {
        const std::size_t digit = 2 * i;
        // A separator goes before every fourth digit but the first. At digit 32, the halfway
        // point, it is middleSeparator, so HexLines breaks after 8 groups.
        if (digit > 0 && digit % kGroupDigits == 0)
            text += digit == kHexDigits / 2 ? middleSeparator : ' ';
        // High nibble first, so byte 0xA5 gives "A5".
        text += kDigits[m_digest[i] >> 4];
        text += kDigits[m_digest[i] & 0x0F];
    }
    return text;
}

std::string CKeyFingerprint::HexText() const
{
    return HexGroups(' ');
}

std::string CKeyFingerprint::HexLines() const
{
    return HexGroups('\n');
}

std::string CKeyFingerprint::Base64Text() const
{
    // Four characters per three bytes, and one for the terminating NUL EVP_EncodeBlock writes.
    std::array<unsigned char, 4 * ((kSize + 2) / 3) + 1> encoded {};
    const int length = EVP_EncodeBlock(encoded.data(), m_digest.data(), kSize);
    std::string text(reinterpret_cast<const char*>(encoded.data()),
                     static_cast<std::size_t>(std::max(length, 0)));
    // EVP_EncodeBlock gives 44 characters ending in one "="; stripping it leaves the 43 that
    // ParseBase64 expects.
    text.erase(text.find_last_not_of('=') + 1);
    return std::string(kBase64Prefix) + text;
}

std::optional<CKeyFingerprint> FingerprintOfKey(EVP_PKEY* key)
{
    if (key == nullptr)
        return std::nullopt;
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    // owner takes der before the length check, so it is released on every return below.
    const std::unique_ptr<unsigned char, OpenSslFree> owner(der);
    if (length <= 0)
        return std::nullopt;
    CKeyFingerprint::Digest digest {};
    unsigned int digestLength = 0;
    // digestLength must be exactly 32 for digest to be wholly filled.
    if (EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digestLength,
                   EVP_sha256(), nullptr) != 1 ||
        digestLength != digest.size())
        return std::nullopt;
    return CKeyFingerprint(digest);
}

std::optional<CKeyFingerprint> ParseFingerprint(std::string_view text)
{
    const std::string compact = WithoutAny(text, " \t\r\n");
    // Blanks are dropped before the prefix test so a pasted " SHA256:..." still matches. Colons
    // are dropped only after the prefix, because the prefix itself ends in one.
    if (StartsWithNoCase(compact, kBase64Prefix))
        return ParseBase64(WithoutAny(std::string_view(compact).substr(kBase64Prefix.size()), ":"));
    // Text without the prefix is tried as hex: "ab:cd..." becomes "abcd..." and must then be
    // exactly 64 digits.
    return ParseHex(WithoutAny(compact, ":"));
}
