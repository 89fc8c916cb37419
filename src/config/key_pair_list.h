#pragma once

#include "config/list_conf_file.h"
#include "crypto/key_pair.h"
#include "util/temp_file.h"
#include "util/unique_fd.h"

#include <memory>
#include <string>

// One of the user's key pairs as the list names it: the name shown to the user and the name of
// its key pair file inside the keys folder (the key GUID followed by ".key").
class CKeyPairOfConf : public CListEntry {
public:
    static constexpr std::string_view kSecondKey = "FILE=";

    using CListEntry::CListEntry;
    const std::string& GetFile() const { return GetSecondText(); }
    void SetFile(std::string file) { SetSecondText(std::move(file)); }
};

// The user's key pairs, in the user's order, kept in "keys.conf". An entry's key pair file is
// always g_szKeysFolder followed directly by the entry's file name. An entry whose file name is
// not a plain name (IsPlainFileName: empty, ".", "..", with '/' or NUL) has no key pair file:
// nothing is opened, deleted or found for it, and the entry itself is kept as it is.
class CKeyPairList : public CListConfFile<CKeyPairOfConf> {
public:
    CKeyPairList() : CListConfFile("keys.conf") {}

    // Deletes the entry's key pair file (a missing one is no obstacle), then the entry, and saves.
    // False, changing nothing, when the file is there and cannot be deleted. A file that another
    // entry names as well is kept for that entry.
    [[nodiscard]] bool RemoveAt(int index) override;

    // Inserts an entry for a key pair file just put into the keys folder, before index, and
    // saves. When keys.conf cannot be written the entry goes again, so the list matches the file;
    // its key pair file stays where it was put. False then, and also when the list refuses the
    // entry (InsertAt), which leaves every other entry as it was.
    [[nodiscard]] bool InsertEntry(int index, CKeyPairOfConf entry);

    // Where a new key pair's file called file is written before its entry is saved:
    // g_szKeysFolder + "." + file + ".pending". A process killed before the entry was saved leaves
    // it under a name no entry names; one killed after leaves it for SettlePendingKeyFiles.
    static std::string PendingKeyFilePath(const std::string& file);

    // Lists the key pair whose file was written to PendingKeyFilePath(entry's file): inserts the
    // entry before index and saves, then moves the file into place. False, listing nothing and
    // with the pending file gone, when either step fails; reason then says why.
    [[nodiscard]] bool InsertPendingEntry(int index, CKeyPairOfConf entry, std::string& reason);

    // Imports the key pair file at fromPath as the entry's file: copies it to its pending path,
    // then lists it as InsertPendingEntry does. False, with nothing copied or listed, on failure.
    [[nodiscard]] bool ImportKeyFile(int index, CKeyPairOfConf entry, const std::string& fromPath,
                                     std::string& reason);

    // Ends what a creation killed on the way left in the keys folder: a pending key pair file
    // whose entry was saved is moved into place, one that no entry names is deleted.
    void SettlePendingKeyFiles() const;

    // The key pair in the entry's file; null for an index out of range or a file that cannot be
    // read as a key pair file. Like the copy below, it reads the file only when it is a regular
    // file: keys.conf may come from a copied data folder.
    std::unique_ptr<CKeyPair> LoadKeyPairAt(int index) const;

    // Copies the entry's key pair file byte for byte to destPath in one step; existing says what
    // happens to a file there. False, leaving destPath as it was, for an index out of range or a
    // failed copy, with the reason in reason when one is given.
    [[nodiscard]] bool CopyKeyFileTo(const std::string& destPath, int index,
                                     std::string* reason = nullptr,
                                     EExistingOutput existing = EExistingOutput::Replace) const;
    // Writes the public key file of the entry's key pair to destPath in one step, with the
    // permissions new files get (it is meant to be passed on); existing says what happens to a
    // file there. False, leaving destPath as it was, on failure, with the reason in reason when
    // one is given.
    [[nodiscard]] bool ExportPublicKeyTo(const std::string& destPath, int index,
                                         std::string* reason = nullptr,
                                         EExistingOutput existing = EExistingOutput::Replace) const;

    // True when some entry's file name begins with guid (byte for byte, case-sensitive). An
    // empty guid names no key pair and finds nothing.
    bool HasKeyFile(const std::string& guid) const;

    // The key pair of the first entry, in list order, whose file name begins with guid, loaded as
    // LoadKeyPairAt does; null when none matches or its file cannot be read.
    std::unique_ptr<CKeyPair> FindKeyPair(const std::string& guid) const;

    // g_szKeysFolder + the entry's file name; empty for an index out of range or an entry without
    // a key pair file.
    std::string KeyFilePathAt(int index) const;

private:
    // The entry's key pair file, open for reading when it is a regular file (OpenRegularFile);
    // a closed descriptor, with the reason, otherwise.
    CUniqueFd OpenKeyFileAt(int index, std::string& reason) const;
    // Index of the first entry whose file name begins with guid; -1 for none.
    int FindEntry(const std::string& guid) const;
};
