/*
 * Checks a fetched key's GUID and fingerprint against the entry recorded for its URL in the known
 * keys file. CheckFetchedKey reads that file read-only and builds a CKeyCheck whose status is
 * fixed at construction; Record later writes the decision back through LoadKnownKeys, which loads
 * the same file for changing.
 */
#include "app/key_check.h"

#include "util/folder_paths.h"
#include "util/time_stamp.h"

namespace {

EKeyStatus StatusOf(const std::string& guid, const CKeyFingerprint& fingerprint,
                    const CKnownKey* recorded)
{
    if (recorded == nullptr)
        return EKeyStatus::New;
    // A recorded fingerprint that no longer reads as one cannot vouch for any key.
    const bool sameKey =
        recorded->GetGuid() == guid && ParseFingerprint(recorded->GetFingerprint()) == fingerprint;
    // A GUID match alone is not enough: a fingerprint that differs, or that no longer parses,
    // makes the status Changed.
    return sameKey ? EKeyStatus::Same : EKeyStatus::Changed;
}

// "PATH: why" for a list that failed to load (a failed Load forgets its path).
std::string ProblemOf(const CKnownKeyList& list)
{
    // With g_szDataFolder "/d" or "/d/", the path part comes out as "/d/" plus the file name.
    return g_szDataFolder + (g_szDataFolder.ends_with('/') ? "" : "/") +
           std::string(CKnownKeyList::kFileName) + ": " + list.GetErrorText();
}

} // namespace

// m_status is computed from m_szGuid, m_fingerprint and GetRecorded, which are all set by then
// because m_status is declared after them.
CKeyCheck::CKeyCheck(std::string url, std::string guid, CKeyFingerprint fingerprint,
                     std::optional<CKnownKey> recorded)
    : m_szUrl(std::move(url)), m_szGuid(std::move(guid)), m_fingerprint(fingerprint),
      m_recorded(std::move(recorded)), m_status(StatusOf(m_szGuid, m_fingerprint, GetRecorded()))
{
}

bool CKeyCheck::Record(bool verified) const
{
    CKnownKey key(m_szUrl, m_szGuid);
    key.SetFingerprint(m_fingerprint.HexText());
    key.SetVerified(verified);
    std::string stamp;
    // A Same key keeps its original first-seen stamp; New and Changed keys get a fresh one, and a
    // failed stamp returns false before the file is touched.
    if (m_status == EKeyStatus::Same)
        stamp = m_recorded->GetFirstSeen();
    else if (!MakeTimeStamp(stamp))
        return false;
    key.SetFirstSeen(std::move(stamp));
    CKnownKeyList list;
    // The file is loaded fresh here rather than reusing the list CheckFetchedKey read.
    return LoadKnownKeys(list) && list.Record(std::move(key));
}

std::optional<CKeyCheck> CheckFetchedKey(const std::string& url, const CPublicKey& key,
                                         std::string* problem)
{
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(key.GetKey());
    if (!fingerprint) {
        if (problem)
            *problem = "the key has no fingerprint";
        return std::nullopt;
    }
    CKnownKeyList list;
    // A failed read-only load yields no check at all, so the user is never asked about a key
    // against a damaged file.
    if (!list.LoadReadOnly(g_szDataFolder)) {
        if (problem)
            *problem = ProblemOf(list);
        return std::nullopt;
    }
    const CKnownKey* recorded = list.Find(url);
    return CKeyCheck(url, key.GetGuid(), *fingerprint,
                     recorded ? std::optional<CKnownKey>(*recorded) : std::nullopt);
}

bool LoadKnownKeys(CKnownKeyList& list, std::string* problem)
{
    if (list.Load(g_szDataFolder))
        return true;
    if (problem)
        *problem = ProblemOf(list);
    return false;
}
