#include "app/key_pair_creation.h"

#include "app/string_table.h"
#include "net/curl_library.h"
#include "support/key_test_support.h"
#include "support/local_server.h"
#include "support/scratch_folder.h"
#include "util/folder_paths.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const CCurlLibrary g_curlLibrary;

// What a creation told: "S<id>" for a status line, "P<position>" for the progress, in order.
class CProgressRecord : public IKeyCreationProgress {
public:
    void OnStatus(int id) override { Add("S" + std::to_string(id)); }
    void OnProgress(int position) override { Add("P" + std::to_string(position)); }
    const std::string& Text() const { return m_text; }

private:
    void Add(const std::string& event) { m_text += (m_text.empty() ? "" : " ") + event; }

    std::string m_text;
};

// An FTP server and a web server on one folder, so what is uploaded can be fetched back; beside
// the uploaded file the web server serves another public key file. The user's key pairs are
// "Work" and "Home" in a data folder of the test's own.
class KeyPairCreationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("no_proxy", "*", 1);
        s_site = new CScratchFolder;
        const std::string web = *s_site / "web";
        s_ftp = new CLocalServer("ftp_server.py", {"--root", web, "--log", *s_site / "ftp.log"});
        s_web = new CLocalServer("http_server.py", {"--root", web, "--log", *s_site / "web.log"});
        const CKeysFolderScope keys(*s_site / "keys");
        CKeyGenerator other;
        ASSERT_TRUE(other.Generate());
        CTempFile published = WritePublicKeyTempFile(*other.GetKeyPair());
        ASSERT_TRUE(published);
        WriteWholeFile(web + "/other.pub", ReadWholeFile(published.GetPath()));
    }
    static void TearDownTestSuite()
    {
        delete s_web;
        delete s_ftp;
        delete s_site;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_keyPairs.Load(m_scratch.Path() + "/"));
        ASSERT_TRUE(
            m_keyPairs.InsertEntry(0, CKeyPairOfConf("Work", std::string(32, 'A') + ".key")));
        ASSERT_TRUE(
            m_keyPairs.InsertEntry(1, CKeyPairOfConf("Home", std::string(32, 'B') + ".key")));
    }

    static std::string FtpLocation() { return "ftp://" + s_ftp->GetAddress() + "/keys/me.pub"; }
    static std::string WebUrl(const std::string& name)
    {
        return "http://" + s_web->GetAddress() + "/" + name;
    }
    static std::string Uploaded() { return *s_site / "web/keys/me.pub"; }

    SKeyPairCreation Create(const std::string& name, const SKeyPublication& publication,
                            IKeyCreationProgress& progress)
    {
        return RunKeyPairCreation(m_keyPairs, 1, name, publication, m_generator, progress,
                                  m_reason);
    }
    int Create(const std::string& name, const SKeyPublication& publication)
    {
        return Create(name, publication, m_record).m_nFailure;
    }

    // The names of keys.conf's entries as the file holds them now.
    std::vector<std::string> ListedNames() const
    {
        CKeyPairList saved;
        EXPECT_TRUE(saved.LoadReadOnly(m_scratch.Path() + "/"));
        std::vector<std::string> names;
        for (int i = 0; i < saved.GetCount(); ++i)
            names.push_back(saved.GetAt(i)->GetName());
        return names;
    }
    // Puts the list back to "Work" and "Home".
    void RemoveNewEntry()
    {
        if (m_keyPairs.GetCount() > 2) {
            ASSERT_TRUE(m_keyPairs.RemoveAt(1));
        }
    }

    CScratchFolder m_scratch;
    CKeysFolderScope m_keys {m_scratch / "keys"};
    CKeyPairList m_keyPairs;
    CKeyGenerator m_generator;
    CProgressRecord m_record;
    std::string m_reason;

    static CScratchFolder* s_site;
    static CLocalServer* s_ftp;
    static CLocalServer* s_web;
};

CScratchFolder* KeyPairCreationTest::s_site = nullptr;
CLocalServer* KeyPairCreationTest::s_ftp = nullptr;
CLocalServer* KeyPairCreationTest::s_web = nullptr;

// Which steps run depends on the FTP location and the web URL, and so do the positions the
// progress passes; the key pair file is written and the upload is the pair's public key file.
TEST_F(KeyPairCreationTest, RunsTheStepsTheLocationsAskFor)
{
    const struct {
        bool m_bFtp;
        bool m_bUrl;
        std::string m_steps;
    } cases[] = {
        {false, true, "P0 S117 S118 P50 S135 P100 P100 S138 P100"},
        {true, false, "P0 S117 S118 P33 S135 P66 S136 P100 S138 P100"},
        {true, true, "P0 S117 S118 P25 S135 P50 S136 P75 S137 S138 P100"},
    };
    for (const auto& [ftp, url, steps] : cases) {
        SCOPED_TRACE(steps);
        std::remove(Uploaded().c_str());
        const std::string name = "New " + steps;
        CProgressRecord record;
        const SKeyPublication publication {ftp ? FtpLocation() : "", "user", "secret", false,
                                           url ? WebUrl("keys/me.pub") : ""};
        const SKeyPairCreation creation = Create(name, publication, record);
        ASSERT_EQ(creation.m_nFailure, 0) << m_reason;
        EXPECT_TRUE(creation.m_bListed);
        EXPECT_EQ(record.Text(), steps);

        const CKeyPair& pair = *m_generator.GetKeyPair();
        EXPECT_EQ(pair.GetKeyFilePath(), m_keys.Folder() + pair.GetGuid() + ".key");
        EXPECT_EQ(EntriesOf(m_keys.Folder()), std::vector<std::string>{pair.GetGuid() + ".key"});
        const std::unique_ptr<CKeyPair> saved = LoadKeyPairFile(pair.GetKeyFilePath());
        ASSERT_TRUE(saved);
        EXPECT_TRUE(SameKey(saved->GetKey(), pair.GetKey()));
        // Listed where it was asked for, and saved.
        EXPECT_EQ(ListedNames(), (std::vector<std::string> {"Work", name, "Home"}));
        EXPECT_EQ(m_keyPairs.GetAt(1)->GetFile(), pair.GetGuid() + ".key");
        ASSERT_EQ(PathExists(Uploaded()), ftp);
        if (ftp) {
            const std::unique_ptr<CPublicKey> published = ReadPublicKeyFile(Uploaded());
            ASSERT_TRUE(published);
            EXPECT_EQ(published->GetGuid(), pair.GetGuid());
            EXPECT_TRUE(SameKey(published->GetKey(), pair.GetKey()));
        }
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
        RemoveNewEntry();
    }
}

TEST_F(KeyPairCreationTest, AnonymousLoginUsesThePasswordAsItIs)
{
    const CLogWatch log(*s_site / "ftp.log");
    ASSERT_EQ(Create("New", {FtpLocation(), "user", "typed", true, ""}), 0) << m_reason;
    const std::string commands = log.NewText();
    EXPECT_NE(commands.find(" USER anonymous\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find(" PASS typed\n"), std::string::npos) << commands;
}

// A step that fails before the upload began to store gives its message and reason and leaves
// nothing of the attempt: no entry, no key pair file, no temporary file. The steps told end where
// it failed.
TEST_F(KeyPairCreationTest, AFailedStepLeavesNothingBehind)
{
    const std::string ftp = FtpLocation();
    const std::string url = WebUrl("keys/me.pub");
    const struct {
        std::string m_name;
        SKeyPublication m_publication;
        int m_nFailure;
        std::string m_steps;
        std::string m_reason;
    } cases[] = {
        {"", {ftp, "user", "secret", false, url}, kIdsSetName, "", ""},
        {std::string(1001, 'n'),
         {ftp, "user", "secret", false, url},
         kIdsSetName,
         "",
         "the name is longer than 1000 characters"},
        {"Home", {ftp, "user", "secret", false, url}, kIdsNameUsed, "P0", ""},
        {"New",
         {ftp, "user", "wrong", false, url},
         kIdsFtpUploadFailed,
         "P0 S117 S118 P25 S135 P50 S136",
         "cannot enter or make the folder /keys: Access denied: 530"},
    };
    for (const auto& [name, publication, failure, steps, reason] : cases) {
        SCOPED_TRACE(steps);
        CProgressRecord record;
        m_reason = "left from before";
        const SKeyPairCreation creation = Create(name, publication, record);
        EXPECT_EQ(creation.m_nFailure, failure);
        EXPECT_FALSE(creation.m_bListed);
        EXPECT_EQ(m_reason, reason);
        EXPECT_EQ(record.Text(), steps);
        EXPECT_EQ(EntriesOf(m_keys.Folder()), std::vector<std::string>());
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
        EXPECT_EQ(ListedNames(), (std::vector<std::string> {"Work", "Home"}));
    }
}

// Once the public key file was stored, the server may publish it: a failed fetch-back keeps the
// key pair listed, with its key pair file holding the key the server has.
TEST_F(KeyPairCreationTest, AFailureAfterTheUploadKeepsTheKeyPairListed)
{
    const std::string ftp = FtpLocation();
    const struct {
        std::string m_url;
        int m_nFailure;
        std::string m_reason;
    } cases[] = {
        {"http://127.0.0.1:1/key.pub", kIdsHttpDownloadFailed,
         "Couldn't connect to server (127.0.0.1 port 1)"},
        {WebUrl("other.pub"), kIdsUrlMayBeWrong,
         "the file at " + WebUrl("other.pub") + " is not the public key just uploaded"},
    };
    for (const auto& [url, failure, reason] : cases) {
        SCOPED_TRACE(reason);
        CProgressRecord record;
        const SKeyPairCreation creation = Create("New", {ftp, "user", "secret", false, url}, record);
        EXPECT_EQ(creation.m_nFailure, failure);
        EXPECT_TRUE(creation.m_bListed);
        EXPECT_EQ(m_reason, reason);
        EXPECT_EQ(record.Text(), "P0 S117 S118 P25 S135 P50 S136 P75 S137");
        EXPECT_EQ(ListedNames(), (std::vector<std::string> {"Work", "New", "Home"}));
        const std::unique_ptr<CKeyPair> kept = m_keyPairs.LoadKeyPairAt(1);
        const std::unique_ptr<CPublicKey> published = ReadPublicKeyFile(Uploaded());
        ASSERT_TRUE(kept && published);
        EXPECT_TRUE(SameKey(kept->GetKey(), published->GetKey()));
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
        RemoveNewEntry();
    }
}

// A creation killed between its steps leaves its key pair file under a pending name; the next
// program that loads the lists to change them moves it into place when its entry was saved, and
// deletes it when not. A key pair file in place is never replaced.
TEST_F(KeyPairCreationTest, PendingKeyFilesAreSettledByTheirEntries)
{
    const std::string listed = std::string(32, 'A') + ".key";   // "Work"
    const std::string unlisted = std::string(32, 'C') + ".key"; // no entry
    const std::string homeFile = std::string(32, 'B') + ".key"; // "Home", already in place
    WriteWholeFile(CKeyPairList::PendingKeyFilePath(listed), "listed");
    WriteWholeFile(CKeyPairList::PendingKeyFilePath(unlisted), "unlisted");
    WriteWholeFile(m_keys.Folder() + homeFile, "in place");
    WriteWholeFile(CKeyPairList::PendingKeyFilePath(homeFile), "pending");
    m_keyPairs.SettlePendingKeyFiles();
    EXPECT_EQ(EntriesOf(m_keys.Folder()),
              (std::vector<std::string> {"." + homeFile + ".pending", listed, homeFile}));
    EXPECT_EQ(ReadWholeFile(m_keys.Folder() + listed), "listed");
    EXPECT_EQ(ReadWholeFile(m_keys.Folder() + homeFile), "in place");
}

// Without its key pair file the pair was not created: nothing is uploaded.
TEST_F(KeyPairCreationTest, AKeyPairFileThatCannotBeWrittenFailsBeforeTheUpload)
{
    const CLogWatch log(*s_site / "ftp.log");
    g_szKeysFolder = m_scratch / "no such folder/";
    EXPECT_EQ(Create("New", {FtpLocation(), "user", "secret", false, WebUrl("keys/me.pub")}),
              kIdsKeyPairNotCreated);
    EXPECT_EQ(m_record.Text(), "P0 S117 S118 P25 S135");
    EXPECT_EQ(m_reason.rfind("cannot write " + g_szKeysFolder, 0), 0u) << m_reason;
    EXPECT_EQ(log.NewText().find("STOR"), std::string::npos);
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

// A record that asks the creation to stop from the status line stopAt on.
class CStoppingRecord : public CProgressRecord {
public:
    explicit CStoppingRecord(int stopAt) : m_nStopAt(stopAt) {}
    void OnStatus(int id) override
    {
        CProgressRecord::OnStatus(id);
        m_bStopped = m_bStopped || id == m_nStopAt;
    }
    bool ShouldGoOn() const override { return !m_bStopped; }

private:
    const int m_nStopAt;
    bool m_bStopped = false;
};

// A stop asked for in any step, a network step whose server keeps silent too, ends the creation
// as stopped. Before the upload stored anything, nothing of it is left; during the fetch-back the
// key pair stays listed.
TEST_F(KeyPairCreationTest, AStopEndsAnyStepAndLeavesNothingBehindButAPublishedKey)
{
    const struct {
        int m_nStopAt;
        CLocalServer* m_pSilentServer;
        std::string m_steps;
        bool m_bListed;
    } cases[] = {
        {kIdsKeyCreationStarted, nullptr, "P0 S117", false},
        {kIdsFtpUploading, s_ftp, "P0 S117 S118 P25 S135 P50 S136", false},
        {kIdsHttpDownloading, s_web, "P0 S117 S118 P25 S135 P50 S136 P75 S137", true},
    };
    for (const auto& [stopAt, silentServer, steps, listed] : cases) {
        SCOPED_TRACE(steps);
        std::optional<CServerPause> silence;
        if (silentServer)
            silence.emplace(*silentServer);
        CStoppingRecord record(stopAt);
        const SKeyPairCreation creation = Create(
            "New", {FtpLocation(), "user", "secret", false, WebUrl("keys/me.pub")}, record);
        EXPECT_EQ(creation.m_nFailure, kKeyPairCreationStopped) << m_reason;
        EXPECT_EQ(creation.m_bListed, listed);
        EXPECT_EQ(record.Text(), steps);
        EXPECT_EQ(EntriesOf(m_keys.Folder()).size(), listed ? 1u : 0u);
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
        EXPECT_EQ(ListedNames().size(), listed ? 3u : 2u);
        RemoveNewEntry();
    }
}

} // namespace
