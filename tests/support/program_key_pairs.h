#pragma once

#include "crypto/key_fingerprint.h"
#include "support/scratch_folder.h"

#include <initializer_list>
#include <string>

// Key pairs made by the real `pellmar keygen`, once for a whole suite of tests that run the
// program: NAME.key and NAME.pub for each name, in a scratch folder of their own, which a local
// web server may serve as it is.
class CProgramKeyPairs {
public:
    // Throws when program does not make them.
    CProgramKeyPairs(const std::string& program, std::initializer_list<const char*> names);

    const std::string& Folder() const { return m_folder.Path(); }
    std::string KeyPairFile(const std::string& name) const { return m_folder / (name + ".key"); }
    std::string PublicKeyFile(const std::string& name) const { return m_folder / (name + ".pub"); }
    // The key GUID, from the public key file's first line "guid=<GUID>".
    std::string GuidOf(const std::string& name) const;
    CKeyFingerprint FingerprintOf(const std::string& name) const;

private:
    CScratchFolder m_folder;
};
