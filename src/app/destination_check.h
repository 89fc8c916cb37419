#pragma once

#include "app/published_key.h"
#include "config/destination_list.h"

#include <functional>
#include <optional>
#include <string>

// The checks a new or changed destination passes before it joins the user's list, in their
// order; both front ends run them and word the answer each in its own way.
enum class EDestinationFault {
    NoName,         // the name is empty
    NameTooLong,    // the name is longer than kNameBound allows
    NameUsed,       // another destination has the name
    UrlWrong,       // the URL is not http:// or https://
    UrlTooLong,     // the URL is longer than kUrlBound allows
    UrlUsed,        // another destination has the URL
    ListFull,       // dest.conf would grow too long to be read back (TooLargeText)
    UrlUnreachable, // the URL did not answer (the user may go on)
    NotPublicKey,   // the answer held no public key file (the user may go on)
    FetchStopped,   // the user stopped the key's fetch
};

// Fetches the public key file at a URL; nothing when the user stopped it.
using PublishedKeyFetcher = std::function<std::optional<SPublishedKey>(const std::string& url)>;

// True for the faults the user may override: the key's server may be down only for now.
bool IsOverridable(EDestinationFault fault);

// The first check destination fails as the entry at index of destinations (-1: a new entry), or
// nothing when all pass. The last checks fetch the URL's public key with fetch into published.
std::optional<EDestinationFault>
FirstFailedDestinationCheck(const CDestinationList& destinations, const CDestination& destination,
                            int index, const PublishedKeyFetcher& fetch, SPublishedKey& published);
