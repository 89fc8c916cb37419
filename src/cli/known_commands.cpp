#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/recipient_key.h"

#include "app/key_check.h"
#include "app/repository.h"
#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "net/url.h"

#include <iostream>

namespace {

// The recorded fingerprint in the form the other lists show (SHA256:), or as recorded.
std::string ListedFingerprint(const CKnownKey& known)
{
    const std::optional<CKeyFingerprint> fingerprint = ParseFingerprint(known.GetFingerprint());
    return fingerprint ? fingerprint->Base64Text() : known.GetFingerprint();
}

// The URL that value stands for: an http/https URL as it is, else the URL of the destination of
// that name. Nothing, having said why, when it is neither.
std::optional<std::string> KnownKeyUrl(const std::string& value)
{
    const std::optional<std::string> location = RecipientLocation(value);
    if (location && !IsHttpUrl(*location)) {
        Fail(value + " is a file; keys are recorded only for the URLs of destinations");
        return std::nullopt;
    }
    return location;
}

// The known keys for a change, with the data folder held as for every change of the user's lists,
// and url set to what value stands for. kExitSuccess, or the exit status, having said why.
int KnownKeysToChange(const std::string& value, CKnownKeyList& list, std::string& url)
{
    CPellmarRepository* repository = nullptr;
    if (const int status = RepositoryToChange(repository))
        return status;
    const std::optional<std::string> location = KnownKeyUrl(value);
    if (!location)
        return kExitFailure;
    url = *location;
    std::string problem;
    if (!LoadKnownKeys(list, &problem))
        return Fail("cannot read the known keys\n  " + problem);
    if (!list.Find(url))
        return Fail("no key is recorded for " + url);
    return kExitSuccess;
}

} // namespace

int RunKnownList(const SCommandLine&)
{
    CKnownKeyList list;
    if (!LoadToRead(list))
        return kExitFailure;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CKnownKey& known = *list.GetAt(i);
        std::cout << known.GetUrl() << '\t' << known.GetGuid() << '\t' << ListedFingerprint(known)
                  << '\t' << StampText(known.GetFirstSeen()) << '\t'
                  << (known.IsVerified() ? "verified" : "not verified") << '\n';
    }
    return kExitSuccess;
}

int RunKnownVerify(const SCommandLine& command)
{
    CKnownKeyList list;
    std::string url;
    if (const int status = KnownKeysToChange(command.m_files[0], list, url))
        return status;
    const CKnownKey& known = *list.Find(url);
    if (!command.m_fingerprint.empty() &&
        ParseFingerprint(command.m_fingerprint) != ParseFingerprint(known.GetFingerprint())) {
        Fail("the key recorded for " + url + " has the fingerprint " + known.GetFingerprint() +
             ", not the one given; it was not marked verified");
        return kExitKeyMismatch;
    }
    return SaveResult(list.MarkVerified(url), list);
}

int RunKnownForget(const SCommandLine& command)
{
    CKnownKeyList list;
    std::string url;
    if (const int status = KnownKeysToChange(command.m_files[0], list, url))
        return status;
    return SaveResult(list.Forget(url), list);
}
