#include "config/known_key_list.h"

#include "net/url.h"

namespace {

// The lines of an entry after its index line, in the order they are written.
constexpr std::array<std::string_view, 5> kEntryKeys {
    CKnownKey::kFirstKey, CKnownKey::kSecondKey, CKnownKey::kMoreKeys[0], CKnownKey::kMoreKeys[1],
    CKnownKey::kMoreKeys[2]};
constexpr long long kLinesPerEntry = 1 + static_cast<long long>(kEntryKeys.size());

// The count of a "TOTAL=" line as it is written (digits only, no leading zero); -1 for another
// text. Nine digits at most: no file within the read limit holds more entries.
long long ReadTotal(std::string_view text)
{
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return -1;
    long long total = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        total = total * 10 + (c - '0');
    }
    return total;
}

// The form url is known by; a URL that no longer parses is known as it stands.
std::string KnownForm(const std::string& url)
{
    return NormaliseUrl(url).value_or(url);
}

} // namespace

const CKnownKey* CKnownKeyList::Find(const std::string& url) const
{
    return GetAt(FindByName(url, KnownForm));
}

bool CKnownKeyList::Record(CKnownKey key)
{
    const int index = FindByName(key.GetUrl(), KnownForm);
    key.SetName(KnownForm(key.GetUrl()));
    return index < 0 ? InsertAt(-1, std::move(key)) : SetAt(index, std::move(key));
}

bool CKnownKeyList::MarkVerified(const std::string& url)
{
    const int index = FindByName(url, KnownForm);
    if (index < 0)
        return false;
    CKnownKey key = *GetAt(index);
    key.SetVerified(true);
    return SetAt(index, std::move(key));
}

bool CKnownKeyList::Forget(const std::string& url)
{
    const int index = FindByName(url, KnownForm);
    return index < 0 || RemoveAt(index);
}

void CKnownKeyList::BeginLoad()
{
    CListConfFile::BeginLoad();
    m_nLine = 0;
    m_nTotal = 0;
    m_bEnded = false;
    m_szFault.clear();
}

bool CKnownKeyList::ParseLine(std::string_view line)
{
    m_szFault = FaultOf(line);
    if (!m_szFault.empty())
        return false;
    ++m_nLine;
    return CListConfFile::ParseLine(line);
}

bool CKnownKeyList::EndLoad()
{
    // No line at all: no file, which LoadReadOnly reads as empty.
    if (m_szFault.empty() && !m_bEnded && m_nLine > 0)
        m_szFault = "it is cut short after line " + std::to_string(m_nLine);
    return m_szFault.empty() ? CListConfFile::EndLoad() : RefuseLoad(m_szFault);
}

std::string CKnownKeyList::FaultOf(std::string_view line)
{
    const std::string where = "line " + std::to_string(m_nLine + 1);
    if (m_bEnded)
        return where + " follows the end of the last entry";
    if (m_nLine == 0) {
        // An empty file is a list of no keys (Load creates one where none was).
        m_bEnded = line.empty();
        m_nTotal = line.starts_with(kTotalKey) ? ReadTotal(line.substr(kTotalKey.size())) : -1;
        return m_bEnded || m_nTotal >= 0 ? "" : "it does not begin with a valid TOTAL= line";
    }
    const long long entry = (m_nLine - 1) / kLinesPerEntry;
    const long long field = (m_nLine - 1) % kLinesPerEntry;
    if (entry >= m_nTotal) {
        m_bEnded = line.empty();
        return m_bEnded ? ""
                        : where + ": more entries than the " + std::to_string(m_nTotal) +
                              " its TOTAL= line announces";
    }
    if (field == 0) {
        const std::string index = FormatIndexLine(static_cast<int>(entry));
        return line == index ? "" : where + " should be " + index;
    }
    const std::string_view key = kEntryKeys[static_cast<std::size_t>(field - 1)];
    if (!line.starts_with(key))
        return where + " should begin with " + std::string(key);
    const std::string_view value = line.substr(key.size());
    if (key == CKnownKey::kMoreKeys[2] && value != "0" && value != "1")
        return where + " should be VERIFIED=0 or VERIFIED=1";
    return "";
}
