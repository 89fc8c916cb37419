#pragma once

#include "cli/command_line.h"

// Each runs one command and gives the exit status (command_support.h); what went wrong goes to
// stderr, saying what to do about it where there is something to do.
int RunHelp(const SCommandLine& command);
int RunVersion(const SCommandLine& command);
int RunKeyGen(const SCommandLine& command);
int RunEncrypt(const SCommandLine& command);
int RunDecrypt(const SCommandLine& command);
int RunInspect(const SCommandLine& command);
int RunFingerprint(const SCommandLine& command);
int RunDestList(const SCommandLine& command);
int RunDestAdd(const SCommandLine& command);
int RunDestRemove(const SCommandLine& command);
int RunDestRename(const SCommandLine& command);
int RunDestMove(const SCommandLine& command);
int RunSettingsShow(const SCommandLine& command);
int RunSettingsSet(const SCommandLine& command);
int RunKeysList(const SCommandLine& command);
int RunKeysCreate(const SCommandLine& command);
int RunKeysImport(const SCommandLine& command);
int RunKeysExport(const SCommandLine& command);
int RunKeysDelete(const SCommandLine& command);
int RunKeysRename(const SCommandLine& command);
int RunKnownList(const SCommandLine& command);
int RunKnownVerify(const SCommandLine& command);
int RunKnownForget(const SCommandLine& command);
