#pragma once

#include <string>

// Exit statuses of the `pellmar` command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Says message on stderr behind the program's name and gives kExitFailure.
int Fail(const std::string& message);

// True when something, even a dangling link, stands at path.
bool Exists(const std::string& path);

// Makes the program's data folders, whose temp folder every command writes through, and names
// them for the core. False, having said why on stderr, when they cannot be had.
bool PrepareDataFolders();
