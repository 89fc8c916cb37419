#pragma once

#include "config/key_pair_list.h"
#include "crypto/key_generator.h"

#include <string>

// Where a new key pair's public key file is published, for this creation only.
struct SKeyPublication {
    // The FTP location the public key file is stored at; empty: nothing is uploaded.
    std::string m_strFtp;
    std::string m_strUserId;
    std::string m_strPassword;
    // Logs in as "anonymous" (with the password) instead of m_strUserId.
    bool m_bAnonymous = false;
    // The web URL others fetch the file from; after an upload it is fetched back from there and
    // compared. Empty: nothing is fetched.
    std::string m_strUrl;

    // Wipes the password.
    ~SKeyPublication();
};

// Told how a key pair creation goes, on the thread that runs it.
class IKeyCreationProgress {
public:
    virtual ~IKeyCreationProgress() = default;
    // The creation reached the step whose status line is string id.
    virtual void OnStatus(int id) = 0;
    // The creation has come this far, from 0 (an attempt begins) to 100.
    virtual void OnProgress(int position) = 0;
    // Asked between the steps and, while the network is waited for, about once a second: false
    // stops the creation.
    virtual bool ShouldGoOn() const { return true; }
};

// What RunKeyPairCreation gives when progress asked it to stop; no string table id.
inline constexpr int kKeyPairCreationStopped = -1;

// How a key pair creation ended.
struct SKeyPairCreation {
    // 0 when the key pair was created and published as asked; else the string table id of the
    // failure's message, or kKeyPairCreationStopped.
    int m_nFailure = 0;
    // The key pair is in the list: after success, and after a failure or stop that came once the
    // upload had begun to store its public key. The server may publish that key from then on, and
    // a published key whose key pair is gone would make every container sent to it unreadable.
    bool m_bListed = false;
};

// Creates a key pair called name as both front ends do: the name is set and no key pair in
// keyPairs has it; generator makes the pair; its key pair file is written into the keys folder
// and its entry inserted into keyPairs before index (at the end for an index out of range), the
// entry saved before the file takes its place (CKeyPairList::InsertPendingEntry), so a process
// killed at any moment leaves either nothing or a listed key pair. Then, when an FTP location is
// given, the public key file is uploaded there, and when a web URL is given too, fetched back
// from it and compared byte for byte. progress follows every step.
//
// On failure, the string table id of its message, with reason saying why when the failed step
// knows. A failure or stop before the upload began to store takes the attempt back: the entry and
// the key pair file go, and its temporary files are gone. keyPairs is changed on the thread that
// runs the creation: nothing else may use it meanwhile.
SKeyPairCreation RunKeyPairCreation(CKeyPairList& keyPairs, int index, const std::string& name,
                                    const SKeyPublication& publication, CKeyGenerator& generator,
                                    IKeyCreationProgress& progress, std::string& reason);

// What to tell the user about a key pair called name that was kept after a failed or stopped
// publication (m_bListed without success): its public key may be published at the FTP location.
std::string KeptKeyPairAdvice(const std::string& name, const SKeyPublication& publication);
