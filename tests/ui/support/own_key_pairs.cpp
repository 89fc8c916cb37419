/*
 * Test helpers that register key pairs made from the shared test key and read back the key pair
 * list, either from the repository or freshly from keys.conf in the data folder. Both readers give
 * each entry as "name file" so a test can compare whole lists with expected strings.
 */
#include "support/own_key_pairs.h"

#include "app/repository.h"
#include "config/key_pair_list.h"
#include "support/key_server.h"
#include "support/key_test_support.h"
#include "util/folder_paths.h"

#include <cstdio>

// "%032X" pads with zeros to 32 upper-case hex digits, so 26 gives thirty zeros followed by "1A".
// The buffer holds 33 characters to leave room for the terminating null.
std::string NumberedGuid(int number)
{
    char guid[33];
    std::snprintf(guid, sizeof guid, "%032X", static_cast<unsigned>(number));
    return guid;
}

std::string RegisterNumberedKeyPair(const std::string& name, int number)
{
    std::unique_ptr<CKeyPair> pair = CopyOfSharedKeyPair();
    pair->SetGuid(NumberedGuid(number));
    RegisterKeyPair(*pair, name);
    // The returned file name uses the GUID just set, so number 1 gives the 31 zeros and "1"
    // followed by ".key".
    return pair->GetGuid() + ".key";
}

std::vector<std::string> KeyPairNames()
{
    const CKeyPairList& list = *GetRepository()->m_pKeyPairList;
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetAt(i)->GetName());
    return names;
}

std::vector<std::string> KeyPairEntries()
{
    const CKeyPairList& list = *GetRepository()->m_pKeyPairList;
    std::vector<std::string> entries;
    for (int i = 0; i < list.GetCount(); ++i)
        entries.push_back(list.GetAt(i)->GetName() + " " + list.GetAt(i)->GetFile());
    return entries;
}

std::string KeysConfPath()
{
    return g_szDataFolder + "keys.conf";
}

std::vector<std::string> KeysConfEntries()
{
    CKeyPairList fromFile;
    std::vector<std::string> entries;
    // Load is given the folder, not KeysConfPath(). On failure a single marker entry is returned,
    // so the test's list comparison fails visibly instead of matching an empty list.
    if (!fromFile.Load(g_szDataFolder))
        return {"(keys.conf cannot be read)"};
    for (int i = 0; i < fromFile.GetCount(); ++i)
        entries.push_back(fromFile.GetAt(i)->GetName() + " " + fromFile.GetAt(i)->GetFile());
    return entries;
}
