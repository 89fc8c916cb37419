#pragma once

#include <string>

// The kinds of the program's own files, told apart by their first bytes: the container's magic
// (kContainerMagic), the key pair file's (kKeyPairMagic) and the public key file's GUID label
// (kPublicKeyGuidLabel). Only these bytes are looked at; the file's reader judges the rest.
enum class EFileKind { Container, KeyPair, PublicKey };

// What the file open for reading at file is, judged by its first bytes, read from where it
// stands. False, with the reason, when it cannot be read or is none of the program's files.
[[nodiscard]] bool ReadFileKind(int file, EFileKind& kind, std::string& reason);
