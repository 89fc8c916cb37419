/*
 * Writes and reads the container laid out in encrypted_file.h: free helpers encode and decode the
 * 64-byte header, convert file times and walk chunk records, and CEncryptedFile carries one
 * container through its write or read sequence. While writing, the container grows in m_tempFile.
 * Chunk records gather in m_recordBuf, whose first four bytes wait for the block length, and full
 * blocks go either to a second temporary file or straight behind a zero-filled room kept for the
 * key block. WriteTrailer places the key block and the end marks, and Close moves the temporary
 * file to the destination only when no step failed and the trailer is written. Every failure goes
 * through Fail, which sets m_bError and keeps the text for GetErrorText.
 */
#include "crypto/encrypted_file.h"

#include "crypto/public_key.h"

#include "util/big_endian.h"
#include "util/failure_reason.h"
#include "util/folder_paths.h"
#include "util/regular_file.h"
#include "util/utf16.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The calendar years that file times counted in 100 ns from 1601 can hold: a time inside them can
// be set on a restored file by every reader of the format, whatever platform it runs on.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;
// Bytes moved from the record file into the container per read in CopyRecordFile.
constexpr std::size_t kCopyPieceSize = 65536;

// Eleven bytes hold "0x", eight hex digits and the terminator: 0x80000000 prints as "0x80000000".
std::string Hex32(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Prints the fields as they stand, out-of-range ones included, so a refusal can quote what the
// header held; seven fields of at most five digits, six separators, a space and the terminator fit
// in 48 bytes.
std::string TimeText(const FileTimeRecord& t)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.m_nYear, t.m_nMonth,
                  t.m_nDay, t.m_nHour, t.m_nMinute, t.m_nSecond, t.m_nMillisecond);
    return text;
}

// A 12-unit name gives 64 + 24 = 88 bytes. The length field comes from header.m_nNameLength, while
// the units come from name, so the two must agree; SetSourceName sets them together.
std::vector<unsigned char> EncodeHeader(const SContainerHeader& header, std::u16string_view name)
{
    std::vector<unsigned char> bytes(kContainerHeaderSize + 2 * name.size());
    std::span<unsigned char> out(bytes);
    std::memcpy(out.data(), header.m_magic.data(), header.m_magic.size());
    WriteU32(out.subspan(4), header.m_nVersion);
    WriteU32(out.subspan(8), header.m_nReserved);
    const FileTimeRecord& time = header.m_time;
    const std::uint16_t fields[] = {time.m_nYear,       time.m_nMonth,  time.m_nDay,
                                    time.m_nHour,       time.m_nMinute, time.m_nSecond,
                                    time.m_nMillisecond};
    // The seven u16 land at offsets 12, 14, up to 24, filling bytes 12 to 25.
    for (std::size_t i = 0; i < std::size(fields); ++i)
        WriteU16(out.subspan(12 + 2 * i), fields[i]);
    std::memcpy(out.data() + 26, header.m_keyGuid.data(), header.m_keyGuid.size());
    std::memcpy(out.data() + 58, header.m_reserved.data(), header.m_reserved.size());
    WriteU32(out.subspan(60), header.m_nNameLength);
    for (std::size_t i = 0; i < name.size(); ++i)
        WriteU16(out.subspan(kContainerHeaderSize + 2 * i), name[i]);
    return bytes;
}

// Reverses EncodeHeader for the fixed 64 bytes only; nothing is checked here, since ReadHeader
// tests magic, version and name length afterwards. in must hold at least kContainerHeaderSize
// bytes.
SContainerHeader DecodeHeader(std::span<const unsigned char> in)
{
    SContainerHeader header;
    std::memcpy(header.m_magic.data(), in.data(), header.m_magic.size());
    header.m_nVersion = ReadU32(in.subspan(4));
    header.m_nReserved = ReadU32(in.subspan(8));
    std::uint16_t* fields[] = {&header.m_time.m_nYear,       &header.m_time.m_nMonth,
                               &header.m_time.m_nDay,        &header.m_time.m_nHour,
                               &header.m_time.m_nMinute,     &header.m_time.m_nSecond,
                               &header.m_time.m_nMillisecond};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = ReadU16(in.subspan(12 + 2 * i));
    std::memcpy(header.m_keyGuid.data(), in.data() + 26, header.m_keyGuid.size());
    std::memcpy(header.m_reserved.data(), in.data() + 58, header.m_reserved.size());
    header.m_nNameLength = ReadU32(in.subspan(60));
    return header;
}

// True when keyRecords is a run of length-prefixed records of 1 to 1024 bytes each, so that
// none of them can be mistaken for the end mark or refused by a reader.
bool AreKeyRecords(std::span<const unsigned char> keyRecords)
{
    // For the bytes 00 00 00 03 followed by three more, size 3 fits the three left, the span moves
    // by 7 and ends empty: true. Two stray bytes left at the end fail the size < 4 test.
    while (!keyRecords.empty()) {
        if (keyRecords.size() < 4)
            return false;
        const std::uint64_t size = ReadU32(keyRecords);
        // keyRecords.size() - 4 cannot wrap because fewer than 4 bytes returned above; a zero size
        // would read as the end mark.
        if (size == 0 || size > kMaxKeyRecordSize || size > keyRecords.size() - 4)
            return false;
        keyRecords = keyRecords.subspan(4 + size);
    }
    return true;
}

// Writes all bytes at offset, retrying short writes and interrupted calls.
bool WriteAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        // pwrite leaves the file offset alone, so the append position used by later Write calls
        // stays behind the last record block.
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes makes no progress, so it counts as a failure instead of looping.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

} // namespace

// gmtime_r counts tm_year from 1900 and tm_mon from 0, hence the +1900 and +1.
bool FileTimeFromTimespec(const timespec& time, FileTimeRecord& record)
{
    std::tm fields {};
    if (::gmtime_r(&time.tv_sec, &fields) == nullptr)
        return false;
    // Computed in long long so a tm_year near the int limit cannot overflow before the range test.
    const long long year = 1900LL + fields.tm_year;
    if (year < kFirstYear || year > kLastYear)
        return false;
    record.m_nYear = static_cast<std::uint16_t>(year);
    record.m_nMonth = static_cast<std::uint16_t>(fields.tm_mon + 1);
    record.m_nDay = static_cast<std::uint16_t>(fields.tm_mday);
    record.m_nHour = static_cast<std::uint16_t>(fields.tm_hour);
    record.m_nMinute = static_cast<std::uint16_t>(fields.tm_min);
    record.m_nSecond = static_cast<std::uint16_t>(fields.tm_sec);
    // Truncated: 999999999 ns gives millisecond 999.
    record.m_nMillisecond = static_cast<std::uint16_t>(time.tv_nsec / 1000000);
    return true;
}

bool FileTimeToTimespec(const FileTimeRecord& record, timespec& time)
{
    // The year test runs first so that m_nYear - 1900 is a sensible tm_year.
    if (record.m_nYear < kFirstYear || record.m_nYear > kLastYear || record.m_nMillisecond > 999)
        return false;
    std::tm fields {};
    fields.tm_year = record.m_nYear - 1900;
    fields.tm_mon = record.m_nMonth - 1;
    fields.tm_mday = record.m_nDay;
    fields.tm_hour = record.m_nHour;
    fields.tm_min = record.m_nMinute;
    fields.tm_sec = record.m_nSecond;
    const std::time_t seconds = ::timegm(&fields);
    // timegm quietly carries out-of-range fields into the next ones; a real moment comes back
    // with the same fields it was given.
    std::tm check {};
    // Thirty February comes back from timegm as 2 March (1 March in a leap year), so tm_mon
    // differs and the record is refused; second 60 rolls into the next minute and fails the same
    // way.
    if (::gmtime_r(&seconds, &check) == nullptr || check.tm_year != fields.tm_year ||
        check.tm_mon != record.m_nMonth - 1 || check.tm_mday != record.m_nDay ||
        check.tm_hour != record.m_nHour || check.tm_min != record.m_nMinute ||
        check.tm_sec != record.m_nSecond)
        return false;
    time.tv_sec = seconds;
    time.tv_nsec = static_cast<long>(record.m_nMillisecond) * 1000000;
    return true;
}

// when is filled only when the time passes. The time is tested before the GUID, so a container
// with both faults reports the time.
bool CheckHeaderValues(const FileTimeRecord& times, const std::string& guid, timespec& when,
                       std::string& reason)
{
    if (!FileTimeToTimespec(times, when))
        return Fail(reason,
                    "damaged container (file time " + TimeText(times) + " is no valid moment)");
    if (!IsKeyGuidText(guid))
        return Fail(reason, "damaged container (key GUID is not 32 upper-case hexadecimal digits)");
    return true;
}

bool ForEachChunkRecord(std::span<const unsigned char> block, const ChunkRecordVisitor& visit,
                        std::string& reason)
{
    // A block of 13 bytes holding H = 3 and T = 2 hands over 3 head bytes and 2 tail bytes and
    // ends empty; fewer than 8 bytes left over fail as cut short.
    while (!block.empty()) {
        if (block.size() < kChunkRecordPrefixSize)
            return Fail(reason, "damaged container (chunk record cut short in its record block)");
        // Summed in 64 bits: H + T of a record can overflow 32.
        const std::uint64_t headSize = ReadU32(block);
        const std::uint64_t tailSize = ReadU32(block.subspan(4));
        block = block.subspan(kChunkRecordPrefixSize);
        if (headSize + tailSize > block.size())
            return Fail(reason, "damaged container (chunk record longer than its record block)");
        if (!visit(block.first(headSize), block.subspan(headSize, tailSize)))
            return false;
        block = block.subspan(headSize + tailSize);
    }
    return true;
}

CEncryptedFile::CEncryptedFile() = default;

// A later failure overwrites the text. m_bError stays set until the next Open, and CanWrite
// refuses every write step meanwhile.
bool CEncryptedFile::Fail(std::string text)
{
    m_bError = true;
    m_szErrorText = std::move(text);
    return false;
}

// For the int-returning readers: keeps the reason and gives -1.
int CEncryptedFile::FailRead(std::string text)
{
    Fail(std::move(text));
    return -1;
}

// A write step needs an open write-mode container with a temporary file and no earlier failure.
bool CEncryptedFile::CanWrite() const
{
    return m_bOpen && m_mode != EOpenMode::Read && !m_bError && m_tempFile;
}

// Resets the per-container fields so one object can hold another container after Close; the
// buffers and file handles are left to Close.
bool CEncryptedFile::Open(const std::string& path, EOpenMode mode)
{
    // The failure lands on the container already open, so its own Close then reports it.
    if (m_bOpen)
        return Fail("the container is already open");
    m_header = {};
    m_szName.clear();
    m_wszName.clear();
    m_bError = false;
    m_bTrailerWritten = false;
    m_nKeyBlockOffset = 0;
    m_nKeyBlockSize = 0;
    m_szErrorText.clear();
    m_mode = mode;
    m_szDestPath = path;
    if (mode != EOpenMode::Read) {
        m_tempFile = NewTempFileFor(path);
        if (!m_tempFile)
            return Fail("cannot make a temporary file in " + g_szTempFolder + ": " + ErrnoText());
    } else {
        // Whatever stands at the name now is opened: a FIFO put there must not block the open.
        std::string reason;
        m_readFile = OpenRegularFile(path, reason);
        if (!m_readFile.IsOpen())
            return Fail("cannot open the container: " + reason);
    }
    m_bOpen = true;
    return true;
}

bool CEncryptedFile::SetSourceName(const std::string& sourcePath)
{
    // "/tmp/a/report.txt" keeps "report.txt"; a path without '/' is kept whole.
    const std::size_t slash = sourcePath.rfind('/');
    std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    std::u16string wideName;
    if (!Utf8ToUtf16(name, wideName))
        return Fail("the source file name is not valid UTF-8");
    // Counted in UTF-16 units, so a character outside the Basic Multilingual Plane uses two of the
    // 260.
    if (wideName.size() > kMaxNameUnits)
        return Fail("the source file name is longer than 260 UTF-16 code units");
    m_szName = std::move(name);
    m_wszName = std::move(wideName);
    // Keeps the header's length field equal to m_wszName, which EncodeHeader relies on.
    m_header.m_nNameLength = static_cast<std::uint32_t>(m_wszName.size());
    return true;
}

bool CEncryptedFile::SetKeyGuid(std::string_view guid)
{
    // Only the length is tested here.
    if (guid.size() != kContainerGuidSize)
        return Fail("the key GUID is not 32 characters long");
    std::copy(guid.begin(), guid.end(), m_header.m_keyGuid.begin());
    return true;
}

std::string CEncryptedFile::GetKeyGuid() const
{
    return std::string(m_header.m_keyGuid.data(), m_header.m_keyGuid.size());
}

// SetSourceName and SetKeyGuid must come first: the header is encoded once, here, and never
// written again.
bool CEncryptedFile::WriteHeader(const FileTimeRecord& times)
{
    if (!CanWrite())
        return Fail("the container is not open for writing");
    m_header.m_time = times;
    const std::vector<unsigned char> bytes = EncodeHeader(m_header, m_wszName);
    if (!m_tempFile.Write(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return Fail("cannot write the temporary container: " + ErrnoText());
    // Reserving up front means later AddRecord calls do not reallocate within a block.
    m_recordBuf.reserve(4 + kMaxRecordBlockSize);
    // The four placeholder bytes are also the sign ReserveKeyBlock and AddRecord take that the
    // header is written.
    m_recordBuf.assign(4, 0);
    return true;
}

bool CEncryptedFile::OpenRecordFile()
{
    if (!CanWrite())
        return Fail("the container is not open for writing");
    // Record blocks go here until WriteTrailer copies them behind the key block.
    m_recordFile = NewTempFile();
    if (!m_recordFile)
        return Fail("cannot make a temporary file in " + g_szTempFolder + ": " + ErrnoText());
    return true;
}

bool CEncryptedFile::ReserveKeyBlock(std::size_t keyBlockSize)
{
    if (!CanWrite() || m_recordBuf.empty())
        return Fail("the container is not open for writing");
    // Refused when a record file or a kept room already exists, or when the size cannot hold even
    // the key block's 4-byte end mark.
    if (m_recordFile || m_nKeyBlockSize != 0 || keyBlockSize < 4)
        return Fail("the room for the key block cannot be kept");
    // The current offset lies just behind the header; WriteReservedTrailer later writes the key
    // block there, and the zeros written now hold its place.
    const off_t offset = ::lseek(m_tempFile.GetFd(), 0, SEEK_CUR);
    if (offset < 0)
        return Fail("cannot write the temporary container: " + ErrnoText());
    if (!m_tempFile.Write(std::string(keyBlockSize, '\0')))
        return Fail("cannot write the temporary container: " + ErrnoText());
    m_nKeyBlockOffset = static_cast<std::uint64_t>(offset);
    m_nKeyBlockSize = keyBlockSize;
    return true;
}

std::size_t CEncryptedFile::RecordBytesUsed() const
{
    // Payload bytes of the current block without the length slot; 0 before WriteHeader.
    return m_recordBuf.empty() ? 0 : m_recordBuf.size() - 4;
}

bool CEncryptedFile::WriteRecordBlock()
{
    const std::size_t used = RecordBytesUsed();
    // An empty block is never written, so a 0-byte source gives no record block, as the layout
    // requires.
    if (used == 0)
        return true;
    WriteU32(m_recordBuf, static_cast<std::uint32_t>(used));
    const std::string_view block(reinterpret_cast<const char*>(m_recordBuf.data()),
                                 m_recordBuf.size());
    // Without a record file the room for the key block is kept, so blocks go straight into the
    // container.
    const bool toRecordFile = static_cast<bool>(m_recordFile);
    const bool written = toRecordFile ? m_recordFile.Write(block) : m_tempFile.Write(block);
    // Shrinks back to the length slot even on failure, so any later block starts empty.
    m_recordBuf.resize(4);
    if (!written)
        return Fail(std::string("cannot write the temporary ") +
                    (toRecordFile ? "record file: " : "container: ") + ErrnoText());
    return true;
}

bool CEncryptedFile::AddRecord(std::span<const unsigned char> head,
                               std::span<const unsigned char> tail)
{
    if (!CanWrite() || !HasRecordSink() || m_recordBuf.empty())
        return Fail("the record file is not open");
    // Summed in 64 bits: with the 8-byte prefix, H = 100000 and T = 31065 give 131073, one byte
    // over, and are refused.
    const std::uint64_t size = kChunkRecordPrefixSize + std::uint64_t {head.size()} + tail.size();
    if (size > kMaxRecordBlockSize)
        return Fail("a chunk record of " + std::to_string(size) +
                    " bytes does not fit a record block of 131072 bytes");
    // With 130000 bytes used, a 2000-byte record would reach 132000, so the current block is
    // written first and the record opens a fresh one.
    if (RecordBytesUsed() + size > kMaxRecordBlockSize && !WriteRecordBlock())
        return false;
    const std::size_t at = m_recordBuf.size();
    m_recordBuf.resize(at + kChunkRecordPrefixSize);
    WriteU32(std::span(m_recordBuf).subspan(at), static_cast<std::uint32_t>(head.size()));
    WriteU32(std::span(m_recordBuf).subspan(at + 4), static_cast<std::uint32_t>(tail.size()));
    m_recordBuf.insert(m_recordBuf.end(), head.begin(), head.end());
    m_recordBuf.insert(m_recordBuf.end(), tail.begin(), tail.end());
    return true;
}

bool CEncryptedFile::FlushRecords()
{
    if (!CanWrite() || !HasRecordSink())
        return Fail("the record file is not open");
    return WriteRecordBlock();
}

bool CEncryptedFile::CopyRecordFile()
{
    // The record file stays open for reading and writing from its creation, so nobody can swap
    // another file in under its name before it is copied.
    if (::lseek(m_recordFile.GetFd(), 0, SEEK_SET) != 0)
        return Fail("cannot read the temporary record file: " + ErrnoText());
    std::vector<char> piece(kCopyPieceSize);
    for (;;) {
        const long long got = ReadFull(m_recordFile.GetFd(), piece.data(), piece.size());
        if (got < 0)
            return Fail("cannot read the temporary record file: " + ErrnoText());
        // A read of 0 bytes is the end of the record file.
        if (got == 0)
            return true;
        if (!m_tempFile.Write(std::string_view(piece.data(), static_cast<std::size_t>(got))))
            return Fail("cannot write the temporary container: " + ErrnoText());
    }
}

bool CEncryptedFile::WriteReservedTrailer(std::span<const unsigned char> keyRecords)
{
    // The room holds the key records plus their 4-byte end mark: a room of 300 bytes takes exactly
    // 296 bytes of records.
    if (keyRecords.size() + 4 != m_nKeyBlockSize)
        return Fail("the key records do not fill the room kept for them");
    // The data section's end mark is appended at the file's end, behind the last record block; the
    // key block then goes back into the room by offset.
    std::string endMark;
    AppendU32(endMark, 0);
    if (!m_tempFile.Write(endMark))
        return Fail("cannot write the temporary container: " + ErrnoText());
    std::string keyBlock(reinterpret_cast<const char*>(keyRecords.data()), keyRecords.size());
    AppendU32(keyBlock, 0);
    if (!WriteAllAt(m_tempFile.GetFd(), keyBlock.data(), keyBlock.size(), m_nKeyBlockOffset))
        return Fail("cannot write the temporary container: " + ErrnoText());
    m_bTrailerWritten = true;
    return true;
}

bool CEncryptedFile::WriteTrailer(std::span<const unsigned char> keyRecords)
{
    // The last partly filled block is written before anything else, so no record stays in the
    // buffer.
    if (!FlushRecords())
        return false;
    if (!AreKeyRecords(keyRecords))
        return Fail("the key records are not length-prefixed records of 1 to 1024 bytes");
    if (m_nKeyBlockSize != 0)
        return WriteReservedTrailer(keyRecords);
    // In the record-file path the order is key block, end mark, copied record blocks, data end
    // mark, as the layout lists them.
    std::string keyBlock(reinterpret_cast<const char*>(keyRecords.data()), keyRecords.size());
    AppendU32(keyBlock, 0);
    if (!m_tempFile.Write(keyBlock))
        return Fail("cannot write the temporary container: " + ErrnoText());
    if (!CopyRecordFile())
        return false;
    std::string endMark;
    AppendU32(endMark, 0);
    if (!m_tempFile.Write(endMark))
        return Fail("cannot write the temporary container: " + ErrnoText());
    // The record file is dropped once its blocks are in the container.
    DiscardTempFile(m_recordFile);
    m_bTrailerWritten = true;
    return true;
}

bool CEncryptedFile::Close()
{
    if (!m_bOpen)
        return Fail("the container is not open");
    // m_bOpen goes false first, so a second Close fails instead of moving the file again.
    m_bOpen = false;
    m_recordBuf.clear();
    DiscardTempFile(m_recordFile);
    if (m_mode == EOpenMode::Read) {
        m_readFile.Close();
        return !m_bError;
    }
    // A container without its trailer becomes a failure, so the temporary file is dropped instead
    // of moved.
    if (!m_bError && !m_bTrailerWritten)
        Fail("the container was closed before it was complete");
    if (m_bError) {
        DiscardTempFile(m_tempFile);
        return false;
    }
    const EExistingOutput existing =
        m_mode == EOpenMode::WriteNew ? EExistingOutput::Keep : EExistingOutput::Replace;
    if (!MoveTempFileTo(m_tempFile, m_szDestPath, existing, EFileAccess::Shared))
        return Fail("cannot put the container at " + m_szDestPath + ": " + ErrnoText());
    return true;
}

bool CEncryptedFile::ReadExactly(std::span<unsigned char> bytes, const char* where)
{
    // A read error gives the errno text; an early end of file gives a damaged container naming the
    // section reached.
    const long long got = ReadFull(m_readFile.Get(), bytes.data(), bytes.size());
    if (got < 0)
        return Fail("cannot read the container: " + ErrnoText());
    if (static_cast<std::size_t>(got) < bytes.size())
        return Fail(std::string("damaged container (cut short in the ") + where + ")");
    return true;
}

bool CEncryptedFile::ReadHeader(FileTimeRecord& times)
{
    if (!m_bOpen || m_mode != EOpenMode::Read)
        return Fail("the container is not open for reading");
    std::array<unsigned char, kContainerHeaderSize> bytes {};
    const long long got = ReadFull(m_readFile.Get(), bytes.data(), bytes.size());
    if (got < 0)
        return Fail("cannot read the container: " + ErrnoText());
    if (static_cast<std::size_t>(got) < bytes.size())
        return Fail("not a container (shorter than its 64-byte header)");
    m_header = DecodeHeader(bytes);
    if (m_header.m_magic != kContainerMagic)
        return Fail("not a container (bad magic)");
    // Older versions are accepted; only newer ones are refused.
    if (m_header.m_nVersion > kContainerVersion)
        return Fail("unsupported container (format version " + Hex32(m_header.m_nVersion) +
                    " is newer than 0x01000000)");
    // Tested before the name buffer is sized, so it never exceeds 2 * 260 = 520 bytes.
    if (m_header.m_nNameLength > kMaxNameUnits)
        return Fail("damaged container (source name of " + std::to_string(m_header.m_nNameLength) +
                    " UTF-16 code units, more than 260)");

    std::vector<unsigned char> nameBytes(2 * std::size_t {m_header.m_nNameLength});
    if (!ReadExactly(nameBytes, "source name"))
        return false;
    std::u16string wideName(m_header.m_nNameLength, u'\0');
    for (std::size_t i = 0; i < wideName.size(); ++i)
        wideName[i] = static_cast<char16_t>(ReadU16(std::span(nameBytes).subspan(2 * i)));
    // m_wszName is set only after the conversion succeeds.
    if (!Utf16ToUtf8(wideName, m_szName))
        return Fail("damaged container (the source name is not valid UTF-16)");
    m_wszName = std::move(wideName);
    times = m_header.m_time;
    return true;
}

int CEncryptedFile::ReadKeyRecord(std::span<unsigned char> buffer)
{
    std::array<unsigned char, 4> lengthBytes {};
    if (!m_bOpen || m_mode != EOpenMode::Read || !ReadExactly(lengthBytes, "key block"))
        return -1;
    const std::uint32_t length = ReadU32(lengthBytes);
    // The end mark: the next read belongs to the data section.
    if (length == 0)
        return 0;
    // Taken as a signed 32-bit count, a length with its top bit set is negative: a failure, never
    // the end mark.
    if (length > 0x7FFFFFFF)
        return FailRead("damaged container (key record length " + Hex32(length) + " is negative)");
    // Tested before the buffer size, so a length over 1024 is reported as damage whatever buffer
    // the caller passes.
    if (length > kMaxKeyRecordSize)
        return FailRead("damaged container (key record longer than 1024 bytes)");
    if (length > buffer.size())
        return FailRead("damaged container (key record longer than the reader's buffer)");
    if (!ReadExactly(buffer.first(length), "key block"))
        return -1;
    return static_cast<int>(length);
}

std::uint64_t CEncryptedFile::GetBytesLeft() const
{
    struct stat status {};
    const off_t at = ::lseek(m_readFile.Get(), 0, SEEK_CUR);
    // fstat's size minus the current offset; 0 when either call fails or the offset lies past the
    // end.
    if (at < 0 || ::fstat(m_readFile.Get(), &status) != 0 || status.st_size < at)
        return 0;
    return static_cast<std::uint64_t>(status.st_size - at);
}

int CEncryptedFile::ReadBlock(std::span<unsigned char> buffer)
{
    std::array<unsigned char, 4> lengthBytes {};
    if (!m_bOpen || m_mode != EOpenMode::Read || !ReadExactly(lengthBytes, "data section"))
        return -1;
    const std::uint32_t length = ReadU32(lengthBytes);
    if (length == 0)
        return 0;
    // The cap of 131072 also keeps the length within the int that is returned, so no sign test is
    // needed as it is for key records.
    if (length > kMaxRecordBlockSize)
        return FailRead("damaged container (record block longer than 131072 bytes)");
    if (length > buffer.size())
        return FailRead("damaged container (record block longer than the reader's buffer)");
    if (!ReadExactly(buffer.first(length), "data section"))
        return -1;
    return static_cast<int>(length);
}
