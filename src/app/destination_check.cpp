/*
 * Runs a destination's checks in a fixed order and returns the first fault; the name and URL
 * checks, which need only the list, come before the fetch, so a local fault never causes a network
 * request.
 */
#include "app/destination_check.h"

#include "config/text_bound.h"
#include "net/url.h"

bool IsOverridable(EDestinationFault fault)
{
    // Only a failed fetch result may be overridden; the list checks and FetchStopped may not.
    return fault == EDestinationFault::UrlUnreachable || fault == EDestinationFault::NotPublicKey;
}

std::optional<EDestinationFault>
FirstFailedDestinationCheck(const CDestinationList& destinations, const CDestination& destination,
                            int index, const PublishedKeyFetcher& fetch, SPublishedKey& published)
{
    if (destination.GetName().empty())
        return EDestinationFault::NoName;
    if (IsTooLong(destination.GetName(), kNameBound))
        return EDestinationFault::NameTooLong;
    if (destinations.IsNameUsed(destination, index))
        return EDestinationFault::NameUsed;
    if (!IsHttpUrl(destination.GetUrl()))
        return EDestinationFault::UrlWrong;
    if (IsTooLong(destination.GetUrl(), kUrlBound))
        return EDestinationFault::UrlTooLong;
    if (destinations.IsUrlUsed(destination.GetUrl(), index))
        return EDestinationFault::UrlUsed;
    if (destinations.WouldPassReadLimit(destination, index))
        return EDestinationFault::ListFull;
    std::optional<SPublishedKey> fetched = fetch(destination.GetUrl());
    // published is left untouched when the user stops the fetch; it is filled from here on, even
    // for the two overridable faults.
    if (!fetched)
        return EDestinationFault::FetchStopped;
    published = std::move(*fetched);
    if (!published.m_bReached)
        return EDestinationFault::UrlUnreachable;
    if (!published.m_pKey)
        return EDestinationFault::NotPublicKey;
    return std::nullopt;
}
