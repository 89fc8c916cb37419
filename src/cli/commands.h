#pragma once

#include "cli/command_line.h"

// Each runs one command and gives the exit status (command_support.h); what went wrong goes to
// stderr, saying what to do about it where there is something to do.
int RunKeyGen(const SCommandLine& command);
int RunEncrypt(const SCommandLine& command);
int RunDecrypt(const SCommandLine& command);
int RunInspect(const SCommandLine& command);
int RunFingerprint(const SCommandLine& command);
