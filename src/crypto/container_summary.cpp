/*
 * Reads a container from its header through the data section's end mark without decrypting
 * anything, filling an SContainerSummary. CEncryptedFile reads strictly forward, so the header is
 * read first, then its time and GUID are checked, then the key block is read and dropped, and only
 * then are the record blocks walked. The first step that fails stops the chain and leaves its text
 * in reason.
 */
#include "crypto/container_summary.h"

#include "util/failure_reason.h"

#include <vector>

namespace {

// Steps over the key block: its records are sealed with the recipient's key.
bool SkipKeyBlock(CEncryptedFile& container, std::string& reason)
{
    std::vector<unsigned char> record(kMaxKeyRecordSize);
    int size = 0;
    while ((size = container.ReadKeyRecord(record)) > 0) {
    }
    // A read of -1 ends the loop too; the reader's own text is then passed on as the reason.
    return size == 0 || Fail(reason, container.GetErrorText());
}

bool CountChunks(CEncryptedFile& container, SContainerSummary& summary, std::string& reason)
{
    std::vector<unsigned char> block(kMaxRecordBlockSize);
    const auto count = [&summary](std::span<const unsigned char> head,
                                  std::span<const unsigned char> tail) {
        ++summary.m_nChunks;
        // Only head and tail bytes are added: a record with H = 3 and T = 2 adds 5, not 13.
        summary.m_nDataSize += head.size() + tail.size();
        return true;
    };
    int size = 0;
    while ((size = container.ReadBlock(block)) > 0) {
        if (!ForEachChunkRecord(std::span(block).first(static_cast<std::size_t>(size)), count,
                                reason))
            return false;
    }
    return size == 0 || Fail(reason, container.GetErrorText());
}

} // namespace

bool SummarizeContainer(const std::string& path, SContainerSummary& summary, std::string& reason)
{
    summary = {};
    CEncryptedFile container;
    if (!container.Open(path, CEncryptedFile::EOpenMode::Read) ||
        !container.ReadHeader(summary.m_time))
        return Fail(reason, container.GetErrorText());
    summary.m_szSourceName = container.GetName();
    summary.m_szKeyGuid = container.GetKeyGuid();
    timespec when {};
    return CheckHeaderValues(summary.m_time, summary.m_szKeyGuid, when, reason) &&
           SkipKeyBlock(container, reason) && CountChunks(container, summary, reason);
}
