#include "app/key_pair_creation.h"

#include "app/string_table.h"
#include "crypto/public_key.h"
#include "net/ftp_upload.h"
#include "net/http_download.h"
#include "util/file_system.h"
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

// The key pair file an attempt wrote, removed again unless the attempt is kept. Only a file the
// attempt wrote itself: one that stood there before is someone's key.
class CWrittenKeyFile {
public:
    CWrittenKeyFile() = default;
    ~CWrittenKeyFile()
    {
        if (!m_path.empty())
            static_cast<void>(ForceDeleteFile(m_path));
    }
    CWrittenKeyFile(const CWrittenKeyFile&) = delete;
    CWrittenKeyFile& operator=(const CWrittenKeyFile&) = delete;

    void Written(const std::string& path) { m_path = path; }
    void Keep() { m_path.clear(); }

private:
    std::string m_path;
};

// One attempt, step by step; each step gives 0 or the id of its failure's message.
class CKeyPairCreation {
public:
    CKeyPairCreation(const SKeyPublication& publication, CKeyGenerator& generator,
                     IKeyCreationProgress& progress, std::string& reason)
        : m_publication(publication), m_generator(generator), m_progress(progress),
          m_reason(reason), m_milestones(MilestonesFor(Uploads(), !publication.m_strUrl.empty()))
    {
    }

    int Run()
    {
        if (const int failure = MakeKeyPair())
            return failure;
        if (const int failure = Publish())
            return failure;
        // A stop asked for during the last step still takes the attempt back.
        if (!m_progress.ShouldGoOn())
            return kKeyPairCreationStopped;
        m_progress.OnStatus(kIdsKeyCreationFinished);
        m_progress.OnProgress(100);
        m_keyFile.Keep();
        return 0;
    }

private:
    bool Uploads() const { return !m_publication.m_strFtp.empty(); }

    int MakeKeyPair()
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
        if (!pair->SaveFile(pair->GetKeyFilePath(), &m_reason))
            return kIdsKeyPairNotCreated;
        m_keyFile.Written(pair->GetKeyFilePath());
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
                           m_publication.m_strPassword, &m_reason, AskToGoOn()))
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
    CWrittenKeyFile m_keyFile;
    CTempFile m_publicKeyFile;
};

} // namespace

int RunKeyPairCreation(const CKeyPairList& keyPairs, const std::string& name,
                       const SKeyPublication& publication, CKeyGenerator& generator,
                       IKeyCreationProgress& progress, std::string& reason)
{
    reason.clear();
    if (name.empty())
        return kIdsSetName;
    progress.OnProgress(0);
    if (keyPairs.IsNameUsed(CKeyPairOfConf(name, {}), -1))
        return kIdsNameUsed;
    return CKeyPairCreation(publication, generator, progress, reason).Run();
}
