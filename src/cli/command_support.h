#pragma once

#include "app/repository.h"
#include "cli/command_line.h"
#include "crypto/file_kind.h"
#include "crypto/pem_text.h"
#include "crypto/public_key.h"

#include <string>

// Exit statuses of the `pellmar` command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A public key did not match the one recorded for its URL or the fingerprint asked for.
inline constexpr int kExitKeyMismatch = 3;
// Another writer holds the data folder (the window program, or a command that changes it):
// nothing was changed; try again once it has ended. EX_TEMPFAIL of <sysexits.h>.
inline constexpr int kExitDataFolderBusy = 75;

// Says message on stderr behind the program's name and gives kExitFailure.
int Fail(const std::string& message);

// True when something, even a dangling link, stands at path.
bool Exists(const std::string& path);

// Gets the program's data folders, whose temp folder every command writes through, ready
// (StartDataFolders). False, having said why on stderr, when they cannot be had.
bool PrepareDataFolders();

// What the file at path is, judged by its first bytes (ReadFileKind); false, with the reason,
// when it is none of the program's files. Only a regular file is looked into: its readers open it
// once more.
bool KindOf(const std::string& path, EFileKind& kind, std::string& reason);

// One "label: value" line on stdout, the values of a file's lines standing in one column; an
// empty label continues the line above.
void Line(const std::string& label, const std::string& value);

// A creation stamp as the window program shows it, or the stamp itself when it names no time.
std::string StampText(const std::string& stamp);

// The key's fingerprint in both forms, as two lines (nothing when it has none), and a warning
// line when the key is too weak to protect anything.
void FingerprintLines(const CPublicKey& key);

// The user's lists for a command that changes them, loaded from the data folder into repository,
// with the data folder held (CDataFolderLock) until the command ends: kExitSuccess. Else the exit
// status, having said why: kExitDataFolderBusy while another writer holds it (the window program
// keeps the lists in memory and would put its own back at its next save, losing this change),
// kExitFailure when the lock cannot be tried or a list cannot be loaded.
[[nodiscard]] int RepositoryToChange(CPellmarRepository*& repository);

// The index of the entry called name in list, for a command about that entry; -1, having said
// "no WHAT is called NAME" (what: the list's entries as the user knows them), when there is none.
template <class TEntry>
int FindNamed(const CListConfFile<TEntry>& list, const std::string& name, const std::string& what)
{
    const int index = list.FindByName(name);
    if (index < 0)
        Fail("no " + what + " is called " + name);
    return index;
}

// For a command that changes the entry called name in the user's list that the repository holds
// in member: that list, with index set to the entry's, and kExitSuccess. Else the exit status,
// having said why: RepositoryToChange's, or kExitFailure when there is no such entry (FindNamed).
template <class TList>
[[nodiscard]] int NamedToChange(std::unique_ptr<TList> CPellmarRepository::*member,
                                const std::string& name, const std::string& what, TList*& list,
                                int& index)
{
    CPellmarRepository* repository = nullptr;
    if (const int status = RepositoryToChange(repository))
        return status;
    list = (repository->*member).get();
    index = FindNamed(*list, name, what);
    return index < 0 ? kExitFailure : kExitSuccess;
}

// RepositoryToChange for a command that may be given the FTP password, which is read first
// (ReadPassword) into password when the options give one: a script feeding it on standard input
// must not be left waiting by a refusal that comes later.
[[nodiscard]] int PasswordAndRepositoryToChange(const SCommandLine& command, CSecretText& password,
                                                CPellmarRepository*& repository);

// Reads one list or settings file of the data folder for a command that only looks: nothing is
// created, mended or written, so it may run beside the window program. False, having said why,
// when the file cannot be read.
bool LoadToRead(CConfFile& file);

// kExitSuccess when a change to file was saved; else says why (the file's save fault, or that the
// file cannot be written) and gives kExitFailure.
int SaveResult(bool saved, const CConfFile& file);

// The FTP password, from the first line of the file named by --password-file or of standard
// input (--password-stdin); never from the command line, where every user can read it. False,
// having said why, when it cannot be read. Ctrl-C at the prompt gives the terminal its echo back,
// then ends the command by the signal.
bool ReadPassword(const SCommandLine& command, CSecretText& password);
