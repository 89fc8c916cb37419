/*
 * Key helpers for tests. A single generated key pair is shared and can be copied through PEM.
 * Deliberately weak public keys are built from its modulus through OpenSSL parameter building. The
 * file also holds a small shell runner, and a builder and splitter for key pair file images whose
 * two block sizes sit at offsets 60 and 64 of a 68-byte header. CKeysFolderScope swaps the global
 * g_szKeysFolder and puts it back at the end of the scope.
 */
#include "support/key_test_support.h"

#include "crypto/key_generator.h"
#include "crypto/pem_text.h"
#include "util/folder_paths.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

const CKeyPair& SharedKeyPair()
{
    static CKeyGenerator generator;
    // Function-local statics: generation runs once, on the first call, and its result is kept. If
    // it failed, every later call throws too.
    static const bool made = generator.Generate();
    if (!made)
        throw std::runtime_error("cannot make the shared test key pair");
    return *generator.GetKeyPair();
}

std::unique_ptr<CKeyPair> CopyOfSharedKeyPair()
{
    const CKeyPair& shared = SharedKeyPair();
    std::string publicPem;
    CSecretText privatePem;
    auto copy = std::make_unique<CKeyPair>();
    // The round trip through PEM gives the copy its own key object. PEM carries only the key, so
    // the GUID and the file path are copied across afterwards.
    if (!EncodePublicPem(shared.GetKey(), publicPem) ||
        !EncodePrivatePem(shared.GetKey(), privatePem) ||
        !copy->LoadPem(&publicPem, &privatePem.Get()))
        throw std::runtime_error("cannot copy the shared test key pair");
    copy->SetGuid(shared.GetGuid());
    copy->SetKeyFilePath(shared.GetKeyFilePath());
    return copy;
}

namespace {

// Deleters so that unique_ptr frees each OpenSSL object with its own free function.
struct BignumFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamsFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// The public key PEM of the RSA key with the shared key pair's modulus, its lowest bit cleared
// when even is set (a number no product of two odd primes can be), and exponent.
std::string SharedModulusPem(unsigned long exponent, bool even = false)
{
    // EVP_PKEY_get_bn_param allocates a fresh BIGNUM for the caller, so clearing its bit below
    // leaves the shared key untouched.
    BIGNUM* modulus = nullptr;
    if (EVP_PKEY_get_bn_param(SharedKeyPair().GetKey(), OSSL_PKEY_PARAM_RSA_N, &modulus) != 1)
        throw std::runtime_error("cannot read the shared key's modulus");
    const std::unique_ptr<BIGNUM, BignumFree> ownModulus(modulus);
    if (even && BN_clear_bit(modulus, 0) != 1)
        throw std::runtime_error("cannot make the modulus even");
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus) != 1 ||
        OSSL_PARAM_BLD_push_ulong(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent) != 1)
        throw std::runtime_error("cannot build the RSA parameters");
    // The parameter list holds only n and e, so EVP_PKEY_fromdata below is asked for a public key
    // alone.
    const std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    const UniqueEvpPkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        throw std::runtime_error("cannot put the RSA key together");
    const UniqueEvpPkey key(made);
    std::string pem;
    if (!EncodePublicPem(key.get(), pem))
        throw std::runtime_error("cannot write the RSA key as PEM");
    return pem;
}

} // namespace

std::vector<SWeakKeyFile> WeakKeyFiles()
{
    std::string shortPem;
    // The genrsa output is piped into openssl rsa, which prints only the public key in
    // RSAPublicKey PEM form.
    if (RunCommand("openssl genrsa 1024 2>/dev/null | openssl rsa -RSAPublicKey_out", &shortPem) !=
        0)
        throw std::runtime_error("the openssl tool made no 1024-bit key");
    // Each image is a "guid=" line followed by the PEM text.
    return {{"short", "guid=10241024102410241024102410241024\n" + shortPem, "1024-bit modulus"},
            {"exponent1", "guid=11111111111111111111111111111111\n" + SharedModulusPem(1),
             "public exponent 1"},
            {"exponent4", "guid=44444444444444444444444444444444\n" + SharedModulusPem(4),
             "even public exponent 4"},
            {"evenmodulus",
             "guid=EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\n" + SharedModulusPem(65537, true),
             "it fails OpenSSL's public key check"}};
}

int RunCommand(const std::string& command, std::string* output)
{
    // Standard error is dropped here, so callers need not add it to their commands.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 4096> buffer {};
    std::size_t got = 0;
    // The output is read to the end even when output is null, so the command can finish writing
    // before pclose waits for it.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (output)
            output->append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    // A command that did not exit normally gives -1, as does a popen failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuoted(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string BigEndianBytes(std::uint32_t value)
{
    // For example, 0x01020304 gives the bytes 01 02 03 04.
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string KeyPairFileImage(const std::string& guid, const std::string& stamp,
                             std::uint32_t version, const std::string& publicPem,
                             const std::string& privatePem)
{
    // The header is the four-byte tag, the version, guid, stamp and three zero bytes, followed by
    // the two sizes. For the sizes to land at offsets 60 and 64, as SplitKeyPairFile reads them,
    // guid and stamp must total 49 bytes (4 + 4 + 49 + 3 = 60).
    std::string image = "TVPS" + BigEndianBytes(version) + guid + stamp + std::string(3, '\0');
    image += BigEndianBytes(static_cast<std::uint32_t>(publicPem.size()));
    image += BigEndianBytes(static_cast<std::uint32_t>(privatePem.size()));
    return image + publicPem + privatePem;
}

namespace {

std::uint32_t BigEndianAt(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

} // namespace

bool SplitKeyPairFile(const std::string& bytes, std::string& publicPem, std::string& privatePem)
{
    // Anything shorter than the 68-byte header cannot hold the two sizes.
    if (bytes.size() < 68)
        return false;
    const std::size_t publicSize = BigEndianAt(bytes, 60);
    const std::size_t privateSize = BigEndianAt(bytes, 64);
    // The sizes come from the file itself, so the blocks are cut only when the bytes after the
    // header hold both in full.
    if (bytes.size() < 68 + publicSize + privateSize)
        return false;
    publicPem = bytes.substr(68, publicSize);
    privatePem = bytes.substr(68 + publicSize, privateSize);
    return true;
}

bool SameKey(const EVP_PKEY* first, const EVP_PKEY* second)
{
    // A null key on either side gives false instead of reaching EVP_PKEY_eq.
    return first && second && EVP_PKEY_eq(first, second) == 1;
}

// folder must not be empty, since back() is read. "/tmp/k" becomes "/tmp/k/". m_folder is built
// before m_previous, in declaration order, and the old global value is saved before it is
// replaced.
CKeysFolderScope::CKeysFolderScope(const std::string& folder)
    : m_folder(folder.back() == '/' ? folder : folder + "/"), m_previous(g_szKeysFolder)
{
    ::mkdir(m_folder.c_str(), 0700);
    g_szKeysFolder = m_folder;
}

CKeysFolderScope::~CKeysFolderScope()
{
    // Puts back the folder that was set before this scope.
    g_szKeysFolder = m_previous;
}
