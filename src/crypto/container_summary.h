#pragma once

#include "crypto/encrypted_file.h"

#include <cstdint>
#include <string>

// What a container tells without its key: the header, and the lengths of its chunk records. The
// session key, the total length and every chunk stay sealed.
struct SContainerSummary {
    std::string m_szSourceName;
    FileTimeRecord m_time;
    std::string m_szKeyGuid;
    std::uint64_t m_nChunks = 0;
    // Bytes of encrypted data in the chunk records, their length prefixes not counted.
    std::uint64_t m_nDataSize = 0;
};

// Reads the container at path through to its end mark. False, with the reader's reason, when it
// is not a container or is damaged in a way its structure shows.
[[nodiscard]] bool SummarizeContainer(const std::string& path, SContainerSummary& summary,
                                      std::string& reason);
