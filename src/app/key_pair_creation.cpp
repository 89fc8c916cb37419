#include "app/key_pair_creation.h"

#include "app/string_table.h"
#include "config/text_bound.h"
#include "crypto/public_key.h"
#include "net/ftp_upload.h"
#include "net/http_download.h"
#include "util/secret_memory.h"
#include "util/temp_file.h"

namespace {

// Positions of the progress after generation, after the key pair file and after the upload
// step; the end is always 100. They depend on which steps will run.
struct SMilestones {
    int m_nGenerated;
    int m_nKeyFileWritten;
    int m_nUploaded;
};

SMilestones MilestonesFor(bool ftp, bool url)
{
    if (!ftp)
        return {50, 100, 100};
    if (url)
        return {25, 50, 75};
    return {33, 66, 100};
}

// The key pair an attempt listed, taken out of the list again (its key pair file with it) unless
// the attempt is kept.
class CListedKeyPair {
public:
    explicit CListedKeyPair(CKeyPairList& keyPairs) : m_keyPairs(keyPairs) {}
    ~CListedKeyPair()
    {
        if (m_nIndex >= 0)
            static_cast<void>(m_keyPairs.RemoveAt(m_nIndex));
    }
    CListedKeyPair(const CListedKeyPair&) = delete;
    CListedKeyPair& operator=(const CListedKeyPair&) = delete;

    // Lists the pair whose key pair file was written to its pending path.
    bool List(int index, CKeyPairOfConf entry, std::string& reason)
    {
        if (!m_keyPairs.InsertPendingEntry(index, std::move(entry), reason))
            return false;
        m_nIndex = index;
        return true;
    }
    void Keep() { m_nIndex = -1; }

private:
    CKeyPairList& m_keyPairs;
    int m_nIndex = -1;
};

// One attempt, step by step; each step gives 0 or the id of its failure's message.
class CKeyPairCreation {
public:
    CKeyPairCreation(CKeyPairList& keyPairs, const SKeyPublication& publication,
                     CKeyGenerator& generator, IKeyCreationProgress& progress,
                     std::string& reason)
        : m_publication(publication), m_generator(generator), m_progress(progress),
          m_reason(reason), m_milestones(MilestonesFor(Uploads(), !publication.m_strUrl.empty())),
          m_listed(keyPairs)
    {
    }

    SKeyPairCreation Run(int index, const std::string& name)
    {
        int failure = MakeKeyPair(index, name);
        if (failure == 0)
            failure = Publish();
        // A stop asked for during the last step still counts.
        if (failure == 0 && !m_progress.ShouldGoOn())
            failure = kKeyPairCreationStopped;
        if (failure == 0) {
            m_progress.OnStatus(kIdsKeyCreationFinished);
            m_progress.OnProgress(100);
        }
        const bool listed = failure == 0 || m_bStoreBegun;
        if (listed)
            m_listed.Keep();
        return {failure, listed};
    }

private:
    bool Uploads() const { return !m_publication.m_strFtp.empty(); }

    int MakeKeyPair(int index, const std::string& name)
    {
        m_progress.OnStatus(kIdsKeyCreationStarted);
        CKeyPair* pair = m_generator.Generate() ? m_generator.GetKeyPair() : nullptr;
        if (!pair)
            return kIdsKeyPairNotCreated;
        if (!m_progress.ShouldGoOn())
            return kKeyPairCreationStopped;
        m_progress.OnStatus(kIdsKeyPairGenerated);
        m_progress.OnProgress(m_milestones.m_nGenerated);

        // The upload and the key pair list count on the key pair file: without it the key pair
        // was not created.
        m_progress.OnStatus(kIdsCreatingKeyFile);
        const std::string file = pair->GetGuid() + ".key";
        if (!pair->SaveFile(CKeyPairList::PendingKeyFilePath(file), &m_reason) ||
            !m_listed.List(index, CKeyPairOfConf(name, file), m_reason))
            return kIdsKeyPairNotCreated;
        m_progress.OnProgress(m_milestones.m_nKeyFileWritten);
        return 0;
    }

    int Publish()
    {
        if (Uploads()) {
            if (const int failure = Upload())
                return failure;
        }
        m_progress.OnProgress(m_milestones.m_nUploaded);
        // Proves that others can fetch the key that was just published.
        return Uploads() && !m_publication.m_strUrl.empty() ? FetchBack() : 0;
    }

    int Upload()
    {
        m_progress.OnStatus(kIdsFtpUploading);
        m_publicKeyFile = WritePublicKeyTempFile(*m_generator.GetKeyPair(), &m_reason);
        if (!m_publicKeyFile)
            return kIdsPublicKeyFileNotCreated;
        const std::string user =
            m_publication.m_bAnonymous ? std::string("anonymous") : m_publication.m_strUserId;
        if (!FtpUploadFile(m_publication.m_strFtp, m_publicKeyFile.GetPath(), user,
                           m_publication.m_strPassword, &m_reason, AskToGoOn(), &m_bStoreBegun))
            return FailedUnlessStopped(kIdsFtpUploadFailed);
        return 0;
    }

    int FetchBack()
    {
        m_progress.OnStatus(kIdsHttpDownloading);
        const std::string& url = m_publication.m_strUrl;
        const CTempFile download = HttpDownloadFile(url, {}, &m_reason, AskToGoOn());
        if (!download)
            return FailedUnlessStopped(kIdsHttpDownloadFailed);
        if (!CompareFiles(download.GetPath(), m_publicKeyFile.GetPath())) {
            m_reason = "the file at " + url + " is not the public key just uploaded";
            return kIdsUrlMayBeWrong;
        }
        return 0;
    }

    // The network steps' way of asking the progress whether to go on.
    ProgressCallback AskToGoOn() const
    {
        return [this](std::uint64_t, std::uint64_t) { return m_progress.ShouldGoOn(); };
    }

    // A network step that failed because it was asked to stop reports the stop.
    int FailedUnlessStopped(int failure) const
    {
        return m_progress.ShouldGoOn() ? failure : kKeyPairCreationStopped;
    }

    const SKeyPublication& m_publication;
    CKeyGenerator& m_generator;
    IKeyCreationProgress& m_progress;
    std::string& m_reason;
    const SMilestones m_milestones;
    CListedKeyPair m_listed;
    CTempFile m_publicKeyFile;
    bool m_bStoreBegun = false;
};

} // namespace

SKeyPublication::~SKeyPublication()
{
    WipeText(m_strPassword);
}

SKeyPairCreation RunKeyPairCreation(CKeyPairList& keyPairs, int index, const std::string& name,
                                    const SKeyPublication& publication, CKeyGenerator& generator,
                                    IKeyCreationProgress& progress, std::string& reason)
{
    reason.clear();
    if (name.empty())
        return {kIdsSetName, false};
    // keys.conf would refuse it only after the key was made.
    if (IsTooLong(name, kNameBound)) {
        reason = TooLongText(kNameBound);
        return {kIdsSetName, false};
    }
    progress.OnProgress(0);
    if (keyPairs.IsNameUsed(CKeyPairOfConf(name, {}), -1))
        return {kIdsNameUsed, false};
    if (index < 0 || index > keyPairs.GetCount())
        index = keyPairs.GetCount();
    return CKeyPairCreation(keyPairs, publication, generator, progress, reason).Run(index, name);
}

std::string KeptKeyPairAdvice(const std::string& name, const SKeyPublication& publication)
{
    return "The key pair " + name + " is kept: its public key may already be published at " +
           publication.m_strFtp +
           ", and only this key pair opens what others encrypt for it. Check that " +
           (publication.m_strUrl.empty() ? std::string("your web address")
                                         : publication.m_strUrl) +
           " gives that public key; delete the key pair only once the file there is replaced.";
}
