/*
 * Runs the program's keygen once per name into a scratch folder, then reads the resulting public
 * key files back: the GUID as plain text and the fingerprint through the crypto code. The
 * constructor must finish, or throw, before any name is looked up.
 */
#include "support/program_key_pairs.h"

#include "crypto/public_key.h"
#include "support/run_program.h"

#include <stdexcept>

CProgramKeyPairs::CProgramKeyPairs(const std::string& program,
                                   std::initializer_list<const char*> names)
{
    for (const std::string name : names) {
        const SProgramResult made = RunProgram(
            program, {"keygen", "--out", KeyPairFile(name), "--public-out", PublicKeyFile(name)},
            Folder(), {{"XDG_DATA_HOME", m_folder / "data"}});
        if (made.m_nExitStatus != 0)
            throw std::runtime_error("pellmar keygen made no key pair " + name + ": " + made.m_err);
    }
}

std::string CProgramKeyPairs::GuidOf(const std::string& name) const
{
    // Takes the 32 characters after the five-character "guid=" prefix; a file shorter than five
    // characters makes substr throw std::out_of_range.
    return ReadWholeFile(PublicKeyFile(name)).substr(5, 32);
}

CKeyFingerprint CProgramKeyPairs::FingerprintOf(const std::string& name) const
{
    const std::unique_ptr<CPublicKey> key = ReadPublicKeyFile(PublicKeyFile(name));
    const std::optional<CKeyFingerprint> fingerprint =
        FingerprintOfKey(key ? key->GetKey() : nullptr);
    if (!fingerprint)
        throw std::runtime_error(PublicKeyFile(name) + " has no fingerprint");
    return *fingerprint;
}
