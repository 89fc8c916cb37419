/*
 * Finds where the --to value of a command points, reads the public key from that file or URL, and
 * holds the key against a requested fingerprint and the known keys. RecipientLocation and
 * CheckRecipientKey report failures through Fail on stderr, while ReadRecipient leaves its reason
 * in the problem text for the caller. The key check takes its message wording from the EKeyUse the
 * caller passes, so one path serves encrypting, adding and renaming. Only URLs are matched against
 * the known keys; keys read from files are checked against --fingerprint alone.
 */
#include "cli/recipient_key.h"

#include "app/key_check.h"
#include "app/published_key.h"
#include "cli/command_support.h"
#include "cli/interrupt.h"
#include "config/destination_list.h"
#include "crypto/key_strength.h"
#include "net/url.h"
#include "util/file_system.h"
#include "util/time_stamp.h"

#include <iostream>

namespace {

// How the messages of a check word its use: what did not happen when the key stops the command,
// and what to run again, with --fingerprint, once the user has compared the key.
struct SUseWords {
    std::string m_notDone;
    std::string m_again;
};

// An EKeyUse outside the three cases gets empty texts, so its messages simply lack those phrases.
SUseWords WordsOf(EKeyUse use)
{
    switch (use) {
    case EKeyUse::Encrypt:
        return {"nothing was encrypted", "encrypt again"};
    case EKeyUse::AddDestination:
        return {"the destination was not added", "add it again"};
    case EKeyUse::RenameDestination:
        return {"the destination was not renamed", "rename it again"};
    }
    return {};
}

// Describes the recorded key for the mismatch message; an empty formatted date reads as "at an
// unknown time".
std::string RecordedText(const CKnownKey& recorded)
{
    std::string date;
    FormatTimeStamp(recorded.GetFirstSeen(), date);
    return "GUID " + recorded.GetGuid() + ", fingerprint " + recorded.GetFingerprint() +
           " (first seen " + (date.empty() ? "at an unknown time" : date) + ", " +
           (recorded.IsVerified() ? "verified" : "not verified") + ")";
}

// Prints both keys and the base64 fingerprint to pass with --fingerprint, and returns
// kExitKeyMismatch instead of the status Fail returns, so callers can tell a changed key from
// other failures.
int RefuseChangedKey(const CKeyCheck& check, EKeyUse use)
{
    const CKnownKey& recorded = *check.GetRecorded();
    Fail("the key at " + check.GetUrl() + " is not the one recorded for it; " +
         WordsOf(use).m_notDone +
         "\n"
         "  recorded: " +
         RecordedText(recorded) + "\n  now:      GUID " + check.GetGuid() + ", fingerprint " +
         check.GetFingerprint().HexText() +
         "\n"
         "Someone may have replaced the key on the way or on the server, or the recipient made\n"
         "a new key pair. Compare the new fingerprint with the recipient (by phone or in\n"
         "person); if it is theirs, " +
         WordsOf(use).m_again + " with --fingerprint '" + check.GetFingerprint().Base64Text() +
         "'.");
    return kExitKeyMismatch;
}

// The key at url against the known keys; verified when it matched the fingerprint asked for.
int CheckKnownKey(const std::string& url, const CPublicKey& key, bool verified, EKeyUse use)
{
    std::string problem;
    const std::optional<CKeyCheck> check = CheckFetchedKey(url, key, &problem);
    if (!check)
        return Fail("cannot read the known keys; " + WordsOf(use).m_notDone + "\n  " + problem);
    // A changed key stops the command unless the user passed the matching fingerprint; with it,
    // the new key is recorded below as verified.
    if (check->GetStatus() == EKeyStatus::Changed && !verified)
        return RefuseChangedKey(*check, use);
    // The known keys are written only when something changes. Example: status Same with verified
    // true and a record not yet verified gives true; status Same with verified false gives false;
    // New or Changed always gives true.
    const bool recorded =
        check->GetStatus() != EKeyStatus::Same || (verified && !check->GetRecorded()->IsVerified());
    if (recorded && !check->Record(verified))
        return Fail("cannot record the key of " + url + " in the known keys; " +
                    WordsOf(use).m_notDone);
    // Only an unconfirmed first use is announced; a new key given with a matching fingerprint is
    // recorded silently.
    if (check->GetStatus() == EKeyStatus::New && !verified)
        std::cerr << "pellmar: first use of the key at " << url << ", recorded with fingerprint "
                  << check->GetFingerprint().HexText() << "\n";
    return kExitSuccess;
}

// The public key at url; a stop (CInterruptCatcher) ends the download at once.
std::unique_ptr<CPublicKey> DownloadPublicKey(const std::string& url, std::string& problem)
{
    // The progress callback returns false once an interrupt has been caught, which ends the
    // transfer; its byte counts are not used.
    SPublishedKey published = DownloadPublishedKey(
        url, [](std::uint64_t, std::uint64_t) { return !CInterruptCatcher::IsInterrupted(); });
    // m_bReached tells a failed transfer from a reached URL whose content is not a key, so each
    // gets its own problem text.
    if (!published.m_bReached)
        problem = "cannot download the public key from " + url + ": " + published.m_reason;
    else if (!published.m_pKey)
        problem = url + " does not hold a public key file";
    return std::move(published.m_pKey);
}

} // namespace

std::optional<std::string> RecipientLocation(const std::string& recipient)
{
    if (recipient.find("://") != std::string::npos && !IsHttpUrl(recipient)) {
        Fail(recipient + " is not an http:// or https:// URL");
        return std::nullopt;
    }
    // Any other slash, an http or https URL included, returns the text unchanged, with no lookup
    // in the destinations.
    if (recipient.find('/') != std::string::npos)
        return recipient;
    CDestinationList destinations;
    if (!LoadToRead(destinations))
        return std::nullopt;
    // A negative index means no destination has exactly this name.
    if (const int index = destinations.FindByName(recipient); index >= 0)
        return destinations.GetAt(index)->GetUrl();
    // A bare name is never taken for a file: whoever may write to the working folder could
    // otherwise slip in a key under a destination's name.
    if (Exists(recipient))
        Fail(recipient + " is not one of your destinations; for the file of that name, write ./" +
             recipient);
    else
        Fail(recipient + " is not one of your destinations");
    return std::nullopt;
}

std::unique_ptr<CPublicKey> ReadRecipient(const std::string& recipient, std::string& problem)
{
    // Anything that is not an http or https URL is read as a file path, with no download and no
    // interrupt handling.
    if (!IsHttpUrl(recipient)) {
        std::unique_ptr<CPublicKey> key = ReadPublicKeyFile(recipient);
        if (!key)
            problem = recipient + " is not a public key file";
        return key;
    }
    // Catches interrupts only for the length of the download; Reraise passes a caught stop on only
    // after DownloadPublicKey has returned.
    CInterruptCatcher interrupts;
    std::unique_ptr<CPublicKey> key = DownloadPublicKey(recipient, problem);
    // The download's temporary file is gone by now.
    interrupts.Reraise();
    return key;
}

int CheckRecipientKey(const std::string& location, const std::string& askedFingerprint,
                      const CPublicKey& key, EKeyUse use)
{
    // A key refused here is never compared with a fingerprint or recorded in the known keys.
    if (const std::optional<std::string> weakness = KeyWeakness(key))
        return Fail(TooWeakText(location, *weakness));
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(key.GetKey());
    if (!fingerprint)
        return Fail("cannot take the fingerprint of the key of " + location);
    const bool asked = !askedFingerprint.empty();
    // The --fingerprint check applies to files and URLs alike; a mismatch returns
    // kExitKeyMismatch, the same status as a changed known key.
    if (asked && ParseFingerprint(askedFingerprint) != fingerprint) {
        Fail("the key of " + location + " has the fingerprint " + fingerprint->HexText() +
             ", not the one asked for; " + WordsOf(use).m_notDone);
        return kExitKeyMismatch;
    }
    // Only URLs are kept in the known keys; asked tells CheckKnownKey that the key matched the
    // fingerprint given.
    if (!IsHttpUrl(location))
        return kExitSuccess;
    return CheckKnownKey(location, key, asked, use);
}
