#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/recipient_key.h"

#include "app/destination_check.h"
#include "app/repository.h"
#include "config/text_bound.h"

#include <iostream>

namespace {

std::string FaultText(EDestinationFault fault, const CDestination& destination,
                      const CDestinationList& destinations)
{
    switch (fault) {
    case EDestinationFault::NoName:
        return "set a name";
    case EDestinationFault::NameTooLong:
        return TooLongText(kNameBound);
    case EDestinationFault::NameUsed:
        return "a destination called " + destination.GetName() + " exists already";
    case EDestinationFault::UrlWrong:
        return destination.GetUrl() + " is not an http:// or https:// URL";
    case EDestinationFault::UrlTooLong:
        return TooLongText(kUrlBound);
    case EDestinationFault::UrlUsed:
        return "a destination with the URL " + destination.GetUrl() + " exists already";
    case EDestinationFault::ListFull:
        return destinations.TooLargeText();
    case EDestinationFault::UrlUnreachable:
        return destination.GetUrl() + " could not be reached; add --force to go on anyway";
    case EDestinationFault::NotPublicKey:
        return destination.GetUrl() + " gives no public key file; add --force to go on anyway";
    case EDestinationFault::FetchStopped:
        return "the fetch of " + destination.GetUrl() + "'s public key was stopped";
    }
    return {};
}

// Runs the destination dialog's checks on destination as the entry at index (-1: a new one).
// --force overrides what the dialog lets the user override. The key the URL gives is held
// against --fingerprint and the known keys as an encryption's would be: a first one is recorded,
// a changed one stops the change. kExitSuccess to go on; else the exit status, having said why.
int CheckDestination(const CDestinationList& destinations, const CDestination& destination,
                     int index, const SCommandLine& command)
{
    SPublishedKey published;
    const auto download = [](const std::string& url) {
        return std::optional<SPublishedKey>(DownloadPublishedKey(url));
    };
    const std::optional<EDestinationFault> fault =
        FirstFailedDestinationCheck(destinations, destination, index, download, published);
    if (fault && !(command.m_bForce && IsOverridable(*fault)))
        return Fail(FaultText(*fault, destination, destinations));
    if (!published.m_pKey)
        return kExitSuccess;
    return CheckRecipientKey(destination.GetUrl(), command.m_fingerprint, *published.m_pKey,
                             index < 0 ? EKeyUse::AddDestination : EKeyUse::RenameDestination);
}

// The user's destinations for a change into destinations: kExitSuccess, or the exit status,
// having said why they cannot be changed now.
int DestinationsToChange(CDestinationList*& destinations)
{
    CPellmarRepository* repository = nullptr;
    const int status = RepositoryToChange(repository);
    destinations = repository ? repository->m_pDestinationList.get() : nullptr;
    return status;
}

// The same, with index set to the destination called name; kExitFailure, having said so, also
// when there is none.
int DestinationsToChange(const std::string& name, CDestinationList*& destinations, int& index)
{
    return NamedToChange(&CPellmarRepository::m_pDestinationList, name, "destination", destinations,
                         index);
}

} // namespace

int RunDestList(const SCommandLine&)
{
    CDestinationList destinations;
    if (!LoadToRead(destinations))
        return kExitFailure;
    for (int i = 0; i < destinations.GetCount(); ++i)
        std::cout << destinations.GetAt(i)->GetName() << '\t' << destinations.GetAt(i)->GetUrl()
                  << '\n';
    return kExitSuccess;
}

int RunDestAdd(const SCommandLine& command)
{
    CDestinationList* list = nullptr;
    if (const int status = DestinationsToChange(list))
        return status;
    CDestinationList& destinations = *list;
    CDestination destination(command.m_files[0], command.m_files[1]);
    if (const int status = CheckDestination(destinations, destination, -1, command))
        return status;
    return SaveResult(destinations.InsertAt(destinations.GetCount(), std::move(destination)),
                      destinations);
}

int RunDestRemove(const SCommandLine& command)
{
    CDestinationList* list = nullptr;
    int index = -1;
    if (const int status = DestinationsToChange(command.m_files[0], list, index))
        return status;
    CDestinationList& destinations = *list;
    return SaveResult(destinations.RemoveAt(index), destinations);
}

int RunDestRename(const SCommandLine& command)
{
    CDestinationList* list = nullptr;
    int index = -1;
    if (const int status = DestinationsToChange(command.m_files[0], list, index))
        return status;
    CDestinationList& destinations = *list;
    CDestination renamed = *destinations.GetAt(index);
    renamed.SetName(command.m_files[1]);
    if (const int status = CheckDestination(destinations, renamed, index, command))
        return status;
    return SaveResult(destinations.SetAt(index, std::move(renamed)), destinations);
}

int RunDestMove(const SCommandLine& command)
{
    CDestinationList* list = nullptr;
    int index = -1;
    if (const int status = DestinationsToChange(command.m_files[0], list, index))
        return status;
    CDestinationList& destinations = *list;
    const bool up = command.m_files[1] == "up";
    const int other = up ? index - 1 : index + 1;
    if (other < 0 || other >= destinations.GetCount())
        return Fail(command.m_files[0] + " is " + (up ? "first" : "last") + " in the list already");
    destinations.Exchange(index, other);
    return SaveResult(destinations.Save(), destinations);
}
