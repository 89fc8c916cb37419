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

// Creates a key pair called name as both front ends do: the name is set and no key pair in
// keyPairs has it; generator makes the pair; its key pair file is written into the keys folder;
// when an FTP location is given, the public key file is uploaded there, and when a web URL is
// given too, fetched back from it and compared byte for byte. progress follows every step.
//
// 0 on success: the pair is generator's and its key pair file is written; adding it to keyPairs
// is the caller's. Else the string table id of the failure's message, with reason saying why when
// the failed step knows, or kKeyPairCreationStopped; nothing of the attempt is left locally: only a
// key pair file this attempt wrote is removed, and its temporary files are gone. keyPairs is only
// read, so the creation may run on a thread of its own while the list stays untouched.
int RunKeyPairCreation(const CKeyPairList& keyPairs, const std::string& name,
                       const SKeyPublication& publication, CKeyGenerator& generator,
                       IKeyCreationProgress& progress, std::string& reason);
