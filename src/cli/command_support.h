#pragma once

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

class CConfFile;
class CPellmarRepository;

// The user's lists for a command that changes them, loaded from the data folder into repository,
// with the data folder held (CDataFolderLock) until the command ends: kExitSuccess. Else the exit
// status, having said why: kExitDataFolderBusy while another writer holds it (the window program
// keeps the lists in memory and would put its own back at its next save, losing this change),
// kExitFailure when the lock cannot be tried or a list cannot be loaded.
[[nodiscard]] int RepositoryToChange(CPellmarRepository*& repository);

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
