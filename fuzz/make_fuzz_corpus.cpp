// Remakes the seed corpora of the fuzz targets in fuzz/corpus/ with the program's own writers.
// From the repository's folder, once build-fuzz/ is built (scripts/fuzz.sh builds it):
//
//   build-fuzz/fuzz/make_fuzz_corpus
//
// Every seed is rewritten under its own name; other files in the corpus folders (the regression
// inputs, named after their fault) stay as they are. The fixed key pair fixtures/fuzz_key_pair.key
// is made only when it is missing: the containers, regression inputs included, are made for it.
#include "config/base64.h"
#include "config/destination_list.h"
#include "config/internet_setting.h"
#include "config/key_pair_list.h"
#include "config/known_key_list.h"
#include "config/protected_text.h"
#include "crypto/file_encryption.h"
#include "crypto/key_fingerprint.h"
#include "crypto/key_generator.h"
#include "fuzz_support.h"
#include "util/file_system.h"
#include "util/key_guid.h"

#include <openssl/encoder.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Prints one line on standard error and ends the tool with status 1, so the first seed that cannot
// be made stops the whole run; seeds written before it stay on disk.
[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "make_fuzz_corpus: %s\n", what.c_str());
    std::exit(1);
}

// The path of a seed in the target's corpus folder, which is made when missing.
std::string SeedPath(const std::string& target, const std::string& name)
{
    // create_directories does nothing when the folder is already there, so every call for the same
    // target yields the same folder.
    const fs::path folder = CorpusPath(target);
    fs::create_directories(folder);
    return folder / name;
}

void WriteSeed(const std::string& target, const std::string& name, std::string_view bytes)
{
    const std::string path = SeedPath(target, name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // trunc lets a shorter seed fully replace a longer one from an earlier run, and the flush is
    // checked so a write error ends the tool instead of passing unseen.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush())
        Fail("cannot write " + path);
}

void CopySeed(const std::string& target, const std::string& name, const std::string& from)
{
    // Without an error_code argument, copy_file throws filesystem_error on failure, which also
    // ends the tool; overwrite_existing lets each run replace its earlier seeds.
    fs::copy_file(from, SeedPath(target, name), fs::copy_options::overwrite_existing);
}

// Makes a new key pair and writes its key pair file at path.
void SaveNewKeyPair(const std::string& path)
{
    CKeyGenerator generator;
    // The short-circuit means GetKeyPair is used only after Generate succeeded.
    if (!generator.Generate() || !generator.GetKeyPair()->SaveFile(path))
        Fail("cannot make the key pair file " + path);
}

std::unique_ptr<CKeyPair> FixtureKeyPair()
{
    const std::string path = CorpusPath(kFixtureKeyPair);
    fs::create_directories(CorpusPath("fixtures"));
    // The fixture is written only when absent, so the containers and regression inputs made for it
    // stay decryptable across runs; it is then loaded back from disk in every case, so a damaged
    // fixture stops the tool.
    if (!fs::exists(path))
        SaveNewKeyPair(path);
    std::unique_ptr<CKeyPair> pair = LoadKeyPairFile(path);
    if (!pair)
        Fail(path + " is not a key pair file");
    return pair;
}

void MakeKeyPairSeeds()
{
    CopySeed("key_pair_file", "fixture.key", CorpusPath(kFixtureKeyPair));
    // new.key is generated anew on each run, so this seed changes every time while fixture.key
    // stays the same.
    const std::string path = ScratchPath("new.key");
    SaveNewKeyPair(path);
    CopySeed("key_pair_file", "new.key", path);
}

// Deleters that let unique_ptr release OpenSSL objects through OpenSSL's own free functions.
struct EncoderCtxFree {
    void operator()(OSSL_ENCODER_CTX* ctx) const { OSSL_ENCODER_CTX_free(ctx); }
};
struct OpenSslFree {
    void operator()(unsigned char* data) const { OPENSSL_free(data); }
};

// A public key in SubjectPublicKeyInfo form, as other tools write them; the program itself
// writes PKCS#1.
std::string SubjectPublicKeyInfoPem(EVP_PKEY* key)
{
    // The context selects only the public part and asks for PEM text in the SubjectPublicKeyInfo
    // structure; a null context or a failed encode ends the tool.
    const std::unique_ptr<OSSL_ENCODER_CTX, EncoderCtxFree> ctx(OSSL_ENCODER_CTX_new_for_pkey(
        key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", "SubjectPublicKeyInfo", nullptr));
    unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!ctx || OSSL_ENCODER_to_data(ctx.get(), &data, &size) != 1)
        Fail("cannot encode a public key");
    // Ownership of the encoder's buffer is taken only after a successful encode, and the string
    // copies size bytes from it before it is freed.
    const std::unique_ptr<unsigned char, OpenSslFree> pem(data);
    return std::string(reinterpret_cast<const char*>(pem.get()), size);
}

void MakePublicKeySeeds(const CKeyPair& pair)
{
    CTempFile file = WritePublicKeyTempFile(pair);
    // The public key file is copied only after it was opened and finished.
    if (!file || !file.Finish())
        Fail("cannot write a public key file");
    CopySeed("public_key_file", "pkcs1.pub", file.GetPath());
    // The program's own guid= header line followed by a SubjectPublicKeyInfo PEM, so the reader
    // meets a familiar header with an unfamiliar key encoding.
    WriteSeed("public_key_file", "subject_public_key_info.pub",
              "guid=" + pair.GetGuid() + "\n" + SubjectPublicKeyInfoPem(pair.GetKey()));
}

void MakeContainerSeeds(const CKeyPair& pair)
{
    // Container name, source name, source content.
    const std::tuple<const char*, const char*, std::string> containers[] = {
        {"empty_source.enp", "empty.txt", ""},
        {"short_source.enp", "note.txt", "Hello"},
        {"one_chunk.enp", "report.doc", std::string(1000, 'r')},
        {"unicode_name.enp", "Zo\xC3\xAB \xF0\x9F\x93\x84.txt", "x"},
    };
    // Each source is first written to the scratch folder under the tuple's name, so every
    // container carries that source name: empty content, 5 bytes, 1000 bytes and a non-ASCII name.
    for (const auto& [name, sourceName, content] : containers) {
        const std::string source = ScratchPath(sourceName);
        // The temporary stream closes at the end of this statement, so the source file is complete
        // before EncryptFile reads it.
        std::ofstream(source, std::ios::binary) << content;
        std::string error;
        if (!EncryptFile(source, SeedPath("file_decryption", name), pair, &error))
            Fail("cannot encrypt " + source + ": " + error);
    }
}

template <class TList, class TEntry>
void MakeListSeed(const std::string& seedName, std::initializer_list<TEntry> entries)
{
    const std::string folder = ScratchPath(seedName);
    TList list;
    // The list is loaded from a fresh, empty scratch folder and saved before any insert, so the
    // file exists even when entries is empty, as for dest_empty.conf.
    if (!CreateFolder(folder) || !list.Load(folder) || !list.Save())
        Fail("cannot make " + seedName);
    for (const TEntry& entry : entries) {
        if (!list.InsertAt(-1, entry))
            Fail("cannot add to " + seedName);
    }
    // The seed is the list's own file as it stands after the last insert.
    CopySeed("config_file", seedName, list.GetPath());
}

void MakeInternetSeed(const std::string& seedName, const std::string& password, bool anonymous)
{
    const std::string folder = ScratchPath(seedName);
    CInternetSetting setting;
    if (!CreateFolder(folder) || !setting.Load(folder))
        Fail("cannot make " + seedName);
    setting.SetFtp("ftp://ftp.example.org/public_html/keys/me.pub");
    // The anonymous seed has an empty user name and an empty password; both seeds share the same
    // FTP location and URL.
    setting.SetUser(anonymous ? "" : "me");
    setting.SetPassword(password);
    setting.SetAnonymous(anonymous);
    setting.SetUrl("https://example.org/keys/me.pub");
    if (!setting.Save())
        Fail("cannot save " + seedName);
    CopySeed("config_file", seedName, setting.GetPath());
}

void MakeKnownKeysSeed(const CKeyPair& pair, const std::string& otherGuid)
{
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(pair.GetKey());
    if (!fingerprint)
        Fail("cannot take the key pair's fingerprint");
    // Both entries carry the fixture key's fingerprint and first-seen time, one under the
    // fixture's GUID and marked verified, the other under a second GUID and left unverified.
    CKnownKey verified("https://example.org/keys/alice.pub", pair.GetGuid());
    verified.SetFingerprint(fingerprint->HexText());
    verified.SetFirstSeen(pair.GetCreated());
    verified.SetVerified(true);
    CKnownKey unverified("http://example.org:8080/~bob/key.pub", otherGuid);
    unverified.SetFingerprint(fingerprint->HexText());
    unverified.SetFirstSeen(pair.GetCreated());
    MakeListSeed<CKnownKeyList, CKnownKey>("known_keys.conf", {verified, unverified});
}

void MakeConfigSeeds(const CKeyPair& pair)
{
    MakeListSeed<CDestinationList, CDestination>("dest_empty.conf", {});
    MakeListSeed<CDestinationList, CDestination>(
        "dest.conf", {{"Alice", "https://example.org/keys/alice.pub"},
                      {"Bob", "http://example.org:8080/~bob/key.pub"},
                      {"Zo\xC3\xAB", "https://example.org/zo%C3%AB.pub"}});
    std::string otherGuid;
    // otherGuid is made anew on each run and is shared by keys.conf and known_keys.conf, so both
    // seeds change between runs.
    if (!MakeKeyGuid(otherGuid))
        Fail("cannot make a key GUID");
    // Key file names are a GUID plus .key; Work names the fixture pair's file, Home a file that no
    // key pair here has.
    MakeListSeed<CKeyPairList, CKeyPairOfConf>(
        "keys.conf", {{"Work", pair.GetGuid() + ".key"}, {"Home", otherGuid + ".key"}});
    MakeInternetSeed("inet.conf", "secretPW", false);
    MakeInternetSeed("inet_anonymous.conf", "", true);
    MakeKnownKeysSeed(pair, otherGuid);
}

void MakePasswordSeeds()
{
    const std::pair<const char*, const char*> passwords[] = {
        {"empty_password.txt", ""},
        {"one_block_password.txt", "secretPW"},
        {"long_password.txt", "a password of more than one block"},
        {"utf8_password.txt", "p\xC3\xA4sswort"},
    };
    for (const auto& [name, password] : passwords) {
        // main enables password protection before this runs; each seed is the Base64 text of the
        // protected block, covering an empty, a short, a longer and a non-ASCII password.
        const std::optional<std::vector<unsigned char>> block = ProtectText(password);
        if (!block)
            Fail("cannot protect a password");
        WriteSeed("protected_text", name, Base64Encode(*block));
    }
}

void MakeUrlSeeds()
{
    const std::pair<const char*, const char*> urls[] = {
        {"ftp_location.txt", "ftp://ftp.example.org/public_html/keys/me.pub"},
        {"ftp_user_port.txt", "ftp://me@ftp.example.org:2121//keys/a/me.pub/"},
        {"http_port.txt", "http://example.org:8080/~bob/key.pub"},
        {"https.txt", "https://example.org/keys/alice.pub"},
    };
    // Each URL is written as plain text without a trailing newline.
    for (const auto& [name, url] : urls)
        WriteSeed("url", name, url);
}

} // namespace

int main()
{
    // Every writer goes through the temp folder, which comes with the scratch folder.
    (void)ScratchFolder();
    EnablePasswordProtection();
    // The fixture must exist before MakeKeyPairSeeds copies it, and its loaded pair is shared by
    // the public key, container and configuration seeds.
    const std::unique_ptr<CKeyPair> pair = FixtureKeyPair();
    MakeKeyPairSeeds();
    MakePublicKeySeeds(*pair);
    MakeContainerSeeds(*pair);
    MakeConfigSeeds(*pair);
    MakePasswordSeeds();
    MakeUrlSeeds();
    return 0;
}
