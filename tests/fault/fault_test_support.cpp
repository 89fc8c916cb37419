/*
 * Builds what the fault and crash tests start from: folders with an exact mode, repeatable filler
 * bytes, the public half of the shared key pair with a finder for the whole pair, and the sample
 * entries that list files are filled with. Each setup step goes through Require, so a failed step
 * throws instead of letting a test run on a half-built folder. RestoredFrom links the two sides,
 * decrypting a container with the shared pair's finder and reading back what it wrote.
 */
#include "fault/fault_test_support.h"

#include "crypto/pem_text.h"
#include "support/key_test_support.h"

#include <random>
#include <stdexcept>
#include <sys/stat.h>

void Require(bool done, const std::string& what)
{
    if (!done)
        throw std::runtime_error("cannot set up the test: " + what);
}

std::string MakeFolder(const std::string& path, unsigned mode)
{
    // chmod follows mkdir because mkdir's mode is reduced by the process umask; under a 077 umask,
    // 0755 would become 0700 without the chmod.
    Require(::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0, "mkdir " + path);
    return path;
}

std::string SampleBytes(std::size_t size)
{
    // Seeding with the size makes the content depend only on size, so two calls with 20000 give
    // identical bytes and a test can compare against a fresh call.
    std::mt19937 random(static_cast<std::mt19937::result_type>(size));
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::unique_ptr<CPublicKey> PublicHalfOfSharedKeyPair()
{
    std::string pem;
    auto key = std::make_unique<CPublicKey>();
    // The key goes through PEM text and back, so it is loaded the way a public key file is read;
    // the GUID is set afterwards, apart from the PEM.
    Require(EncodePublicPem(SharedKeyPair().GetKey(), pem) && key->LoadPem(&pem, nullptr),
            "the shared key pair's public half");
    key->SetGuid(SharedKeyPair().GetGuid());
    return key;
}

KeyPairFinder SharedKeyPairFinder()
{
    return [](const std::string& guid) {
        // Any GUID but the shared pair's yields nullptr, which the decryption side sees as no key
        // pair found.
        return guid == SharedKeyPair().GetGuid() ? CopyOfSharedKeyPair() : nullptr;
    };
}

std::optional<std::string> RestoredFrom(const std::string& containerPath,
                                        const std::string& outputPath)
{
    // The asker ignores the proposed name, so the restored file lands at outputPath whatever name
    // the container proposes.
    const OutputNameAsker toOutput = [&](const std::string&) { return outputPath; };
    if (DecryptFile(containerPath, SharedKeyPairFinder(), toOutput) != EDecryptResult::Decrypted)
        return std::nullopt;
    return ReadWholeFile(outputPath);
}

std::vector<CDestination> SampleDestinations()
{
    return {{"Alice", "https://example.org/alice.pub"},
            {"Bob", "http://keys.example.net/~bob/bob.pub"},
            {"Carol", "https://example.com/" + std::string(300, 'c') + ".pub"}};
}

std::vector<CKeyPairOfConf> SampleKeyPairEntries()
{
    return {{"Work", "0A1B2C3D4E5F60718293A4B5C6D7E8F9.key"},
            {"Home", "F81D4FAE7DEC11D0A76500A0C91E6BF6.key"},
            {"Laptop", "00000000000040008000000000000000.key"}};
}

std::vector<CKnownKey> SampleKnownKeys()
{
    const struct {
        const char* m_url;
        const char* m_guid;
        const char* m_fingerprint;
        bool m_bVerified;
    } samples[] = {
        {"https://example.org/alice.pub", "0A1B2C3D4E5F60718293A4B5C6D7E8F9",
         "070F 171F 272F 373F 474F 575F 676F 777F 878F 979F A7AF B7BF C7CF D7DF E7EF F7FF", true},
        {"http://keys.example.net/~bob/bob.pub", "F81D4FAE7DEC11D0A76500A0C91E6BF6",
         "0000 1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF", false},
        {"https://example.com/carol.pub", "00000000000040008000000000000000",
         "F7FF E7EF D7DF C7CF B7BF A7AF 979F 878F 777F 676F 575F 474F 373F 272F 171F 070F", true},
    };
    std::vector<CKnownKey> keys;
    for (const auto& sample : samples) {
        CKnownKey& key = keys.emplace_back(sample.m_url, sample.m_guid);
        key.SetFingerprint(sample.m_fingerprint);
        // All three keys get the same first-seen text; only URL, GUID, fingerprint and the
        // verified flag differ between entries.
        key.SetFirstSeen("20261212203000123");
        key.SetVerified(sample.m_bVerified);
    }
    return keys;
}
