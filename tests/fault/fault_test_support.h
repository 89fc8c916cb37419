#pragma once

#include "config/destination_list.h"
#include "config/key_pair_list.h"
#include "config/known_key_list.h"
#include "crypto/file_decryption.h"
#include "crypto/public_key.h"
#include "support/scratch_folder.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Helpers shared by the fault and crash tests.

// Throws std::runtime_error naming what could not be set up unless done.
void Require(bool done, const std::string& what);

// Makes the folder path with mode (the parent must exist) and gives path back.
std::string MakeFolder(const std::string& path, unsigned mode);

// size bytes of varied content, the same for the same size.
std::string SampleBytes(std::size_t size);

// The public half of the shared key pair, as a sender has it.
std::unique_ptr<CPublicKey> PublicHalfOfSharedKeyPair();
// Finds the shared key pair for its own GUID.
KeyPairFinder SharedKeyPairFinder();

// What the container at containerPath restores to with the shared key pair (the restored file
// goes to outputPath); nullopt when it does not decrypt.
std::optional<std::string> RestoredFrom(const std::string& containerPath,
                                        const std::string& outputPath);

// Entries for the list files the tests write. Every entry but the last makes the first content
// of a list; the last is the one a save adds.
std::vector<CDestination> SampleDestinations();
std::vector<CKeyPairOfConf> SampleKeyPairEntries();

std::vector<CKnownKey> SampleKnownKeys();

// Every entry of a list file, in order.
template <class TList> auto EntriesOfList(const TList& list)
{
    std::vector<std::remove_cvref_t<decltype(*list.GetAt(0))>> entries;
    for (int i = 0; i < list.GetCount(); ++i)
        entries.push_back(*list.GetAt(i));
    return entries;
}
