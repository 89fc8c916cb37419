#include "config/known_key_list.h"

int CKnownKeyList::IndexOf(const std::string& url) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (GetAt(i)->GetUrl() == url)
            return i;
    }
    return -1;
}

const CKnownKey* CKnownKeyList::Find(const std::string& url) const
{
    return GetAt(IndexOf(url));
}

bool CKnownKeyList::Record(CKnownKey key)
{
    const int index = IndexOf(key.GetUrl());
    return index < 0 ? InsertAt(-1, std::move(key)) : SetAt(index, std::move(key));
}

bool CKnownKeyList::MarkVerified(const std::string& url)
{
    const int index = IndexOf(url);
    if (index < 0)
        return false;
    CKnownKey key = *GetAt(index);
    key.SetVerified(true);
    return SetAt(index, std::move(key));
}

bool CKnownKeyList::Forget(const std::string& url)
{
    const int index = IndexOf(url);
    return index < 0 || RemoveAt(index);
}
