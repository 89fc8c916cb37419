/*
 * Describes each kind of file the program writes as a CWritePath that a fault test can drive:
 * Stage builds the old state under a root folder, Write performs the real save after calling
 * atHook, Destination names the file that must end up whole, and HoldsNewFile checks that the new
 * content is complete. Every path but the restored file calls the hook right before saving; that
 * one calls it when decryption asks for the output name. Stage must run before the other calls,
 * since they use the folders and objects it keeps. AllWritePaths pairs a name with a factory, so
 * each case can get a fresh object.
 */
#include "fault/write_paths.h"

#include "config/internet_setting.h"
#include "crypto/file_decryption.h"
#include "crypto/file_encryption.h"
#include "fault/fault_test_support.h"
#include "support/key_test_support.h"
#include "support/scratch_folder.h"

#include <optional>

namespace {

// The new sources are 20000 bytes while the old files hold short texts, so old and new content can
// never be mistaken for each other.
constexpr std::size_t kSourceSize = 20000;

std::string SharedKeyFileName()
{
    // The key pair file is named by the pair's GUID plus ".key"; the export and import paths look
    // for that same name.
    return SharedKeyPair().GetGuid() + ".key";
}

bool IsSharedKey(const CPublicKey& key)
{
    // Both the GUID and the key material must match, so a file that keeps the GUID but holds other
    // key bytes does not count as the new file.
    return key.GetGuid() == SharedKeyPair().GetGuid() &&
           SameKey(key.GetKey(), SharedKeyPair().GetKey());
}

// A list file. The old file holds every entry but the last; the write adds the last one.
template <class TList, class TEntry> class CListWritePath : public CWritePath {
public:
    // entries needs at least one element, since Write adds back(); with three samples, Stage saves
    // two and Write adds the third.
    explicit CListWritePath(std::vector<TEntry> entries) : m_entries(std::move(entries)) {}

    void Stage(const std::string& root) override
    {
        m_folder = MakeFolder(root + "/data", 0700);
        Require(m_list.Load(m_folder), "load the list in " + m_folder);
        // The i + 1 bound stops before the last entry; each InsertAt at -1 appends, keeping the
        // order HoldsNewFile compares against.
        for (std::size_t i = 0; i + 1 < m_entries.size(); ++i)
            Require(m_list.InsertAt(-1, m_entries[i]), "save the old list");
    }
    std::string Destination() const override { return m_list.GetPath(); }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        // The write under test is the append of the last entry, which must also save the list
        // file.
        return m_list.InsertAt(-1, m_entries.back());
    }
    bool HoldsNewFile() const override
    {
        TList loaded;
        // A fresh read-only load judges the file on disk rather than m_list's memory; only the
        // full list in order, e.g. the two staged entries then the added third, passes.
        return loaded.LoadReadOnly(m_folder) && EntriesOfList(loaded) == m_entries;
    }

private:
    std::vector<TEntry> m_entries;
    std::string m_folder;
    TList m_list;
};

// The five inet.conf values in one struct, so old and new can be compared at once with the
// defaulted ==.
struct SInternetValues {
    std::string m_ftp;
    std::string m_user;
    std::string m_password;
    bool m_bAnonymous = false;
    std::string m_url;

    bool operator==(const SInternetValues&) const = default;
};

const SInternetValues kOldSettings {"ftp://ftp.example.org/keys/", "alice", "old secret", false,
                                    "https://example.org/keys/alice.pub"};
// Every field differs from kOldSettings, including the flag and a longer password, so a file
// mixing old and new values fails the comparison.
const SInternetValues kNewSettings {"ftp://upload.example.net/pub/", "alice.w",
                                    "a new and longer secret", true,
                                    "https://example.net/pub/alice.pub"};

// inet.conf, the old file saved with the old settings.
class CInternetWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        m_folder = MakeFolder(root + "/data", 0700);
        Require(m_setting.Load(m_folder), "load the settings in " + m_folder);
        Apply(kOldSettings);
        // The old inet.conf is written by a real save of kOldSettings, so the file starts in the
        // format the program writes.
        Require(m_setting.Save(), "save the old settings");
    }
    std::string Destination() const override { return m_setting.GetPath(); }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        Apply(kNewSettings);
        return m_setting.Save();
    }
    bool HoldsNewFile() const override
    {
        CInternetSetting loaded;
        // Each value read back from a read-only load goes into the struct, so every one of the
        // five on disk must equal kNewSettings.
        return loaded.LoadReadOnly(m_folder) &&
               SInternetValues {loaded.GetFtp(), loaded.GetUser(), loaded.GetPassword(),
                                loaded.IsAnonymous(), loaded.GetUrl()} == kNewSettings;
    }

private:
    void Apply(const SInternetValues& values)
    {
        m_setting.SetFtp(values.m_ftp);
        m_setting.SetUser(values.m_user);
        m_setting.SetPassword(values.m_password);
        m_setting.SetAnonymous(values.m_bAnonymous);
        m_setting.SetUrl(values.m_url);
    }

    std::string m_folder;
    CInternetSetting m_setting;
};

// A new key pair's file in the keys folder.
class CKeyPairFileWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        m_folder = MakeFolder(root + "/keys", 0700);
        // The pair to write is a copy of the shared pair, which lets HoldsNewFile judge the file
        // with IsSharedKey; no old file is staged in the keys folder.
        m_pair = CopyOfSharedKeyPair();
    }
    std::string Destination() const override { return m_folder + "/" + SharedKeyFileName(); }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        return m_pair->SaveFile(Destination());
    }
    bool HoldsNewFile() const override
    {
        const std::unique_ptr<CKeyPair> loaded = LoadKeyPairFile(Destination());
        return loaded && IsSharedKey(*loaded);
    }

private:
    std::string m_folder;
    std::unique_ptr<CKeyPair> m_pair;
};

// The public key file saved for publishing.
class CPublicKeyFileWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        // The output folder gets 0755 and Access reports Shared, unlike the 0700 data and keys
        // folders of the private files.
        m_folder = MakeFolder(root + "/out", 0755);
        m_key = PublicHalfOfSharedKeyPair();
    }
    std::string Destination() const override { return m_folder + "/mine.pub"; }
    EFileAccess Access() const override { return EFileAccess::Shared; }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        return m_key->SaveFile(Destination());
    }
    bool HoldsNewFile() const override
    {
        const std::unique_ptr<CPublicKey> read = ReadPublicKeyFile(Destination());
        return read && IsSharedKey(*read);
    }

private:
    std::string m_folder;
    std::unique_ptr<CPublicKey> m_key;
};

// A container replacing the container of an earlier draft.
class CContainerWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        // Three folders: in holds the source, out the container, and check receives the copy
        // decrypted by HoldsNewFile.
        m_source = MakeFolder(root + "/in", 0755) + "/report.doc";
        m_folder = MakeFolder(root + "/out", 0755);
        m_check = MakeFolder(root + "/check", 0755) + "/report.doc";
        m_recipient = PublicHalfOfSharedKeyPair();
        // The old container encrypts the short draft; the source is then overwritten with 20000
        // sample bytes, so the new container restores to something the old one cannot.
        WriteWholeFile(m_source, "an earlier draft");
        Require(EncryptFile(m_source, Destination(), *m_recipient), "the old container");
        WriteWholeFile(m_source, SampleBytes(kSourceSize));
    }
    std::string Destination() const override { return m_folder + "/report.enp"; }
    EFileAccess Access() const override { return EFileAccess::Shared; }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        return EncryptFile(m_source, Destination(), *m_recipient);
    }
    bool HoldsNewFile() const override
    {
        // A container that does not decrypt gives nullopt and so never equals the source's bytes.
        return RestoredFrom(Destination(), m_check) == ReadWholeFile(m_source);
    }

private:
    std::string m_source;
    std::string m_folder;
    std::string m_check;
    std::unique_ptr<CPublicKey> m_recipient;
};

// The file restored from a container, replacing an old file of that name.
class CRestoredFileWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        const std::string in = MakeFolder(root + "/in", 0755);
        m_folder = MakeFolder(root + "/out", 0755);
        m_source = in + "/report.doc";
        m_container = in + "/report.enp";
        WriteWholeFile(m_source, SampleBytes(kSourceSize));
        // The container is made for the public half, and Write decrypts it with
        // SharedKeyPairFinder, which finds the whole pair by that GUID.
        Require(EncryptFile(m_source, m_container, *PublicHalfOfSharedKeyPair()), "a container");
        // The old report sits at report.doc in out, the name the restored file replaces.
        WriteWholeFile(Destination(), "the old report");
    }
    std::string Destination() const override { return m_folder + "/report.doc"; }
    bool Write(const std::function<void()>& atHook) override
    {
        // The hook runs when DecryptFile asks where to write, so the fault lands after decryption
        // has started and before the output is written.
        const OutputNameAsker askOutput = [&](const std::string& proposedName) {
            atHook();
            // HoldsNewFile reads report.doc in out, so the container must propose the source's
            // file name for the check to find it.
            return m_folder + "/" + proposedName;
        };
        return DecryptFile(m_container, SharedKeyPairFinder(), askOutput) ==
               EDecryptResult::Decrypted;
    }
    bool HoldsNewFile() const override
    {
        FileTimeRecord sourceTime;
        FileTimeRecord restoredTime;
        // Both the bytes and the last-write time must match the source, so a restore with the
        // right content but its own write time fails.
        return ReadWholeFile(Destination()) == ReadWholeFile(m_source) &&
               GetFileLastWriteTime(m_source, sourceTime) &&
               GetFileLastWriteTime(Destination(), restoredTime) && restoredTime == sourceTime;
    }

private:
    std::string m_folder;
    std::string m_source;
    std::string m_container;
};

// The export of a listed key pair's file, replacing an older export.
class CKeyPairExportWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        // The scope lives in an optional so it can be built here with the root, which the
        // constructor does not know.
        m_keys.emplace(root + "/keys");
        m_keyFile = m_keys->Folder() + SharedKeyFileName();
        Require(CopyOfSharedKeyPair()->SaveFile(m_keyFile), "the key pair file");
        // keys.conf gets one entry, the shared pair's file, so Write exports entry 0.
        Require(m_list.Load(MakeFolder(root + "/data", 0700)) &&
                    m_list.InsertAt(-1, CKeyPairOfConf("Mine", SharedKeyFileName())),
                "keys.conf");
        m_folder = MakeFolder(root + "/out", 0755);
        WriteWholeFile(Destination(), "an older export");
    }
    std::string Destination() const override { return m_folder + "/mine.exp"; }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        // Copies the file of list entry 0 over the older export at Destination.
        return m_list.CopyKeyFileTo(Destination(), 0);
    }
    bool HoldsNewFile() const override
    {
        // A byte comparison with the key file in the keys folder; the older export's text fails
        // it.
        return ReadWholeFile(Destination()) == ReadWholeFile(m_keyFile);
    }

private:
    std::optional<CKeysFolderScope> m_keys;
    std::string m_keyFile;
    CKeyPairList m_list;
    std::string m_folder;
};

// Imports a key pair file the user picked, as the import dialog is to: only a file that reads as a
// key pair file is taken, and it never replaces a key pair file already in the keys folder.
bool ImportKeyPairFile(const std::string& path)
{
    // A file that does not load as a key pair returns false before any copy is made.
    const std::unique_ptr<CKeyPair> pair = LoadKeyPairFile(path);
    if (!pair)
        return false;
    CTempFile copy = NewTempFile();
    // The copy goes through a temp file and lands at the pair's own key file path, not at a name
    // taken from the picked file; each step's failure ends the chain with false.
    return copy && AppendFileContent(path, copy) && CopyTempFileTo(copy, pair->GetKeyFilePath());
}

// A picked key pair file imported into an empty keys folder.
class CKeyPairImportWritePath : public CWritePath {
public:
    void Stage(const std::string& root) override
    {
        m_keys.emplace(root + "/keys");
        m_picked = MakeFolder(root + "/in", 0755) + "/mine.key";
        Require(CopyOfSharedKeyPair()->SaveFile(m_picked), "the picked key pair file");
    }
    // The picked file is named mine.key, but the import must land under the GUID name in the keys
    // folder.
    std::string Destination() const override { return m_keys->Folder() + SharedKeyFileName(); }
    bool Write(const std::function<void()>& atHook) override
    {
        atHook();
        return ImportKeyPairFile(m_picked);
    }
    bool HoldsNewFile() const override
    {
        return ReadWholeFile(Destination()) == ReadWholeFile(m_picked);
    }

private:
    std::optional<CKeysFolderScope> m_keys;
    std::string m_picked;
};

// Factory for the paths whose constructor takes no arguments; the three list paths need their
// sample entries instead.
template <class TPath> std::unique_ptr<CWritePath> Make()
{
    return std::make_unique<TPath>();
}

std::unique_ptr<CWritePath> MakeDestinationList()
{
    return std::make_unique<CListWritePath<CDestinationList, CDestination>>(SampleDestinations());
}

std::unique_ptr<CWritePath> MakeKeyPairList()
{
    return std::make_unique<CListWritePath<CKeyPairList, CKeyPairOfConf>>(SampleKeyPairEntries());
}

std::unique_ptr<CWritePath> MakeKnownKeyList()
{
    return std::make_unique<CListWritePath<CKnownKeyList, CKnownKey>>(SampleKnownKeys());
}

} // namespace

const std::vector<SWritePathKind>& AllWritePaths()
{
    // Built once on the first call; each factory returns a new object, so cases never share state
    // from an earlier Stage.
    static const std::vector<SWritePathKind> paths {
        {"DestConf", MakeDestinationList},
        {"KeysConf", MakeKeyPairList},
        {"KnownKeysConf", MakeKnownKeyList},
        {"InetConf", Make<CInternetWritePath>},
        {"KeyPairFile", Make<CKeyPairFileWritePath>},
        {"PublicKeyFile", Make<CPublicKeyFileWritePath>},
        {"Container", Make<CContainerWritePath>},
        {"RestoredFile", Make<CRestoredFileWritePath>},
        {"KeyPairExport", Make<CKeyPairExportWritePath>},
        {"KeyPairImport", Make<CKeyPairImportWritePath>},
    };
    return paths;
}
