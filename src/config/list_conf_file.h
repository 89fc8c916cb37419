#pragma once

#include "config/conf_file.h"
#include "config/list_format.h"
#include "config/text_bound.h"
#include "util/regular_file.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// An entry of a list file: a name and one second text (a destination's URL, a key pair's file).
// An entry kind names the line key of its second text in kSecondKey, may name its first otherwise
// than "NAME=" in kFirstKey, and may keep more texts: their line keys in kMoreKeys, the texts
// through GetMoreText and SetMoreText by the same index. The first text is held to kFirstBound;
// a kind whose second text comes from the user bounds it in kSecondBound.
class CListEntry {
public:
    static constexpr std::string_view kFirstKey = kNameKey;
    static constexpr STextBound kFirstBound = kNameBound;

    CListEntry() = default;
    CListEntry(std::string name, std::string secondText)
        : m_pszName(std::move(name)), m_pszSecondText(std::move(secondText))
    {
    }
    virtual ~CListEntry() = default;
    CListEntry(const CListEntry&) = default;
    CListEntry& operator=(const CListEntry&) = default;

    const std::string& GetName() const { return m_pszName; }
    void SetName(std::string name) { m_pszName = std::move(name); }
    const std::string& GetSecondText() const { return m_pszSecondText; }
    void SetSecondText(std::string text) { m_pszSecondText = std::move(text); }

    bool operator==(const CListEntry&) const = default;

private:
    std::string m_pszName;
    std::string m_pszSecondText;
};

// True for an entry kind that keeps more texts than a name and a second text.
template <class TEntry>
concept HasMoreTexts = requires(TEntry entry, std::size_t index, std::string text)
{
    TEntry::kMoreKeys.size();
    entry.GetMoreText(index);
    entry.SetMoreText(index, text);
};

// True for an entry kind whose second text has a bound.
template <class TEntry>
concept HasSecondBound = requires
{
    TEntry::kSecondBound.m_nMaxLength;
};

// A configuration file holding a numbered list of entries in the user's order (layout in
// list_format.h, with the entry kind's line keys). TEntry derives from CListEntry.
//
// Loading is forgiving: unknown lines are skipped, and a count announcing more entries than the
// file holds is mended at once by rewriting the file with the entries found. InsertAt, SetAt and
// RemoveAt save the file and return the save's result; the list in memory keeps the change either
// way. But InsertAt and SetAt refuse, changing nothing, an entry with a text past its bound and
// one with which the file would be too long to read back (CConfFile::TooLargeText); a front end
// that words the refusal in its own way asks IsTooLong and WouldPassReadLimit first.
template <class TEntry> class CListConfFile : public CConfFile {
public:
    using CConfFile::CConfFile;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // The entry at index, or null when there is none.
    const TEntry* GetAt(int index) const
    {
        return IsValidIndex(index) ? &m_items[static_cast<std::size_t>(index)] : nullptr;
    }

    // Inserts entry before index; an index out of range appends it.
    [[nodiscard]] bool InsertAt(int index, TEntry entry)
    {
        if (!CanTake(entry, -1))
            return false;
        if (!IsValidIndex(index))
            index = GetCount();
        m_items.insert(m_items.begin() + index, std::move(entry));
        return Save();
    }

    // Replaces the entry at index; false for an index out of range, true without saving when
    // nothing changes.
    [[nodiscard]] bool SetAt(int index, TEntry entry)
    {
        if (!IsValidIndex(index))
            return false;
        if (IsSameAt(index, entry))
            return true;
        if (!CanTake(entry, index))
            return false;
        m_items[static_cast<std::size_t>(index)] = std::move(entry);
        return Save();
    }

    [[nodiscard]] virtual bool RemoveAt(int index)
    {
        if (!IsValidIndex(index))
            return false;
        m_items.erase(m_items.begin() + index);
        return Save();
    }

    // Swaps two entries in memory only; the caller saves.
    void Exchange(int first, int second)
    {
        if (IsValidIndex(first) && IsValidIndex(second))
            std::swap(m_items[static_cast<std::size_t>(first)],
                      m_items[static_cast<std::size_t>(second)]);
    }

    bool IsSameAt(int index, const TEntry& entry) const
    {
        const TEntry* current = GetAt(index);
        return current && *current == entry;
    }

    // Index of the first entry called name (exact, case-sensitive); -1 when there is none. A list
    // whose entries are known by a form of their names (the known keys: a URL's normalised form)
    // gives form, which both names are compared in.
    template <class Form = std::identity>
    int FindByName(const std::string& name, Form form = {}) const
    {
        const auto& wanted = form(name);
        for (int i = 0; i < GetCount(); ++i) {
            if (form(m_items[static_cast<std::size_t>(i)].GetName()) == wanted)
                return i;
        }
        return -1;
    }

    // True when an entry other than the one at exceptIndex (-1: none) has entry's name; the
    // comparison is exact and case-sensitive.
    bool IsNameUsed(const TEntry& entry, int exceptIndex) const
    {
        return AnyOtherEntry(
            exceptIndex, [&](const TEntry& other) { return other.GetName() == entry.GetName(); });
    }

    // True when the file, with entry as the entry at index (-1: a new one), would be longer than
    // a load reads back (kMaxConfFileSize): the list refuses such a change.
    bool WouldPassReadLimit(const TEntry& entry, int index) const
    {
        std::vector<TEntry> items = m_items;
        if (IsValidIndex(index))
            items[static_cast<std::size_t>(index)] = entry;
        else
            items.push_back(entry);
        std::string text;
        return FormatItems(items, text) && text.size() > kMaxConfFileSize;
    }

    [[nodiscard]] bool Save() override
    {
        std::string text;
        return FormatItems(m_items, text) ? WriteFile(text)
                                          : SaveFailed("an entry holds a line break");
    }

protected:
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }

    // True when some entry other than the one at exceptIndex satisfies matches.
    template <class Predicate> bool AnyOtherEntry(int exceptIndex, Predicate matches) const
    {
        for (int i = 0; i < GetCount(); ++i) {
            if (i != exceptIndex && matches(m_items[static_cast<std::size_t>(i)]))
                return true;
        }
        return false;
    }

    void BeginLoad() override
    {
        m_items.clear();
        m_loaded.clear();
        m_nCount = 0;
        m_nCurrent = -1;
    }

    bool ParseLine(std::string_view line) override
    {
        if (line.size() < 2)
            return true;
        if (IsBracketedLine(line)) {
            std::optional<long long> index = ParseIndexLine(line);
            if (!index)
                return true;
            m_nCurrent = *index;
            return m_nCurrent < m_nCount;
        }
        if (HasKey(line, kTotalKey)) {
            // A second count after a positive one ends the reading.
            if (m_nCount != 0)
                return false;
            m_nCount = std::max(ParseListCount(line.substr(kTotalKey.size())), 0LL);
            return true;
        }
        // Value lines before any valid index line have no entry to fill and are skipped.
        if (m_nCurrent < 0)
            return true;
        if (HasKey(line, TEntry::kFirstKey))
            m_loaded[m_nCurrent].SetName(std::string(line.substr(TEntry::kFirstKey.size())));
        else if (HasKey(line, TEntry::kSecondKey))
            m_loaded[m_nCurrent].SetSecondText(std::string(line.substr(TEntry::kSecondKey.size())));
        else if constexpr (HasMoreTexts<TEntry>)
            ReadMoreText(line);
        return true;
    }

    // Keeps the entries found in index order; when the count announced more, the file is
    // rewritten with what was found (unless it is read-only), and the load's result is that
    // save's.
    bool EndLoad() override
    {
        m_nCurrent = -1;
        for (auto& [index, entry] : m_loaded)
            m_items.push_back(std::move(entry));
        m_loaded.clear();
        const bool complete = GetCount() == m_nCount;
        m_nCount = 0;
        return complete || IsReadOnly() || Save();
    }

private:
    // The file's text for items; false when an entry holds a line break.
    static bool FormatItems(const std::vector<TEntry>& items, std::string& text)
    {
        bool written = WriteKeyValue(text, kTotalKey, std::to_string(items.size()));
        for (std::size_t i = 0; written && i < items.size(); ++i) {
            text.append(FormatIndexLine(static_cast<int>(i))).append("\r\n");
            written = WriteEntry(text, items[i]);
        }
        return written;
    }

    // False, keeping why for GetErrorText, when entry as the entry at index (-1: a new one) has a
    // text past its bound or would make the file too long to read back. Entries loaded from a
    // file are never held to the bounds: only a change is.
    bool CanTake(const TEntry& entry, int index)
    {
        if (IsTooLong(entry.GetName(), TEntry::kFirstBound))
            return SaveFailed(TooLongText(TEntry::kFirstBound));
        if constexpr (HasSecondBound<TEntry>) {
            if (IsTooLong(entry.GetSecondText(), TEntry::kSecondBound))
                return SaveFailed(TooLongText(TEntry::kSecondBound));
        }
        return !WouldPassReadLimit(entry, index) || SaveFailed(TooLargeText());
    }

    static bool WriteEntry(std::string& text, const TEntry& entry)
    {
        bool written = WriteKeyValue(text, TEntry::kFirstKey, entry.GetName()) &&
                       WriteKeyValue(text, TEntry::kSecondKey, entry.GetSecondText());
        if constexpr (HasMoreTexts<TEntry>) {
            for (std::size_t i = 0; written && i < TEntry::kMoreKeys.size(); ++i)
                written = WriteKeyValue(text, TEntry::kMoreKeys[i], entry.GetMoreText(i));
        }
        return written;
    }

    // Fills the current entry's text whose key begins line; other lines are skipped.
    void ReadMoreText(std::string_view line)
    {
        for (std::size_t i = 0; i < TEntry::kMoreKeys.size(); ++i) {
            if (HasKey(line, TEntry::kMoreKeys[i])) {
                m_loaded[m_nCurrent].SetMoreText(
                    i, std::string(line.substr(TEntry::kMoreKeys[i].size())));
                return;
            }
        }
    }

    std::vector<TEntry> m_items;

    // While loading: the count announced, the index that value lines fill (-1: none) and the
    // entries found so far by index. A count is never allocated up front, so a hostile
    // "TOTAL=2000000000" costs nothing.
    long long m_nCount = 0;
    long long m_nCurrent = -1;
    std::map<long long, TEntry> m_loaded;
};
