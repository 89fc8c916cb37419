#pragma once

#include "config/list_conf_file.h"

#include <array>
#include <string>

// The public key the program fetched from a destination URL when it first went there: its key
// GUID, its fingerprint, when it was first seen and whether the user compared the fingerprint
// with its owner and said so.
class CKnownKey : public CListEntry {
public:
    static constexpr std::string_view kFirstKey = "URL=";
    static constexpr STextBound kFirstBound = kUrlBound;
    static constexpr std::string_view kSecondKey = "GUID=";
    static constexpr std::array<std::string_view, 3> kMoreKeys {
        "FINGERPRINT=", "SEEN=", "VERIFIED="};

    using CListEntry::CListEntry;

    const std::string& GetUrl() const { return GetName(); }
    const std::string& GetGuid() const { return GetSecondText(); }
    // The fingerprint as recorded, in its hexadecimal text form.
    const std::string& GetFingerprint() const { return m_more[kFingerprint]; }
    void SetFingerprint(std::string text) { m_more[kFingerprint] = std::move(text); }
    // A creation stamp (17 digits, UTC).
    const std::string& GetFirstSeen() const { return m_more[kFirstSeen]; }
    void SetFirstSeen(std::string stamp) { m_more[kFirstSeen] = std::move(stamp); }
    bool IsVerified() const { return m_more[kVerified] == "1"; }
    void SetVerified(bool verified) { m_more[kVerified] = std::string(1, verified ? '1' : '0'); }

    const std::string& GetMoreText(std::size_t index) const { return m_more.at(index); }
    void SetMoreText(std::size_t index, std::string text) { m_more.at(index) = std::move(text); }

    bool operator==(const CKnownKey&) const = default;

private:
    enum : std::size_t { kFingerprint, kFirstSeen, kVerified };

    std::array<std::string, kMoreKeys.size()> m_more {"", "", "0"};
};

// The keys seen at destination URLs, one entry per URL, kept in "known_keys.conf" in the data
// folder with the list layout of the other list files:
//
//   TOTAL=1
//   [0]
//   URL=http://example.org/alice.pub
//   GUID=<32 hex digits>
//   FINGERPRINT=<16 groups of 4 hex digits>
//   SEEN=<creation stamp>
//   VERIFIED=<1 when the user compared the fingerprint, else 0>
//
// A change saves the file and returns the save's result, as in every list file. Unlike the other
// list files, this one is read strictly: it vouches for keys, and a damaged file read as far as it
// goes would let a replaced key pass as a first use and be recorded over the true one. Anything
// but exactly this layout (or an empty file) fails the load and is left as it is.
//
// Entries are found by the URL's normalised form (NormaliseUrl), so that every spelling of a URL
// meets the one key recorded for it, also under a spelling recorded before URLs were normalised.
class CKnownKeyList : public CListConfFile<CKnownKey> {
public:
    static constexpr std::string_view kFileName = "known_keys.conf";

    CKnownKeyList() : CListConfFile(std::string(kFileName)) {}

    // The entry for url; null when none is recorded.
    const CKnownKey* Find(const std::string& url) const;
    // Records key under its URL's normalised form, replacing what was recorded there.
    [[nodiscard]] bool Record(CKnownKey key);
    // Marks url's key verified; false when none is recorded or the save fails.
    [[nodiscard]] bool MarkVerified(const std::string& url);
    // Forgets url's key, so the next fetch records afresh; true when none was recorded.
    [[nodiscard]] bool Forget(const std::string& url);

protected:
    void BeginLoad() override;
    bool ParseLine(std::string_view line) override;
    bool EndLoad() override;

private:
    // Why line, the next of the file, breaks the layout (empty when it fits); notes the count
    // announced and the file's end.
    std::string FaultOf(std::string_view line);

    // While loading: lines read so far, the count announced, whether the file's end (the empty
    // line after the last line end) was met, and why the file is refused (empty: it is not).
    long long m_nLine = 0;
    long long m_nTotal = 0;
    bool m_bEnded = false;
    std::string m_szFault;
};
