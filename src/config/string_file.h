#pragma once

#include "util/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads a text file line by line. CR LF, LF alone and CR alone all end a line; lines of any
// length are read whole.
//
// What the configuration parsers rely on: a file that ends with a line end yields one more, empty
// line, an empty file yields exactly one empty line, and LF CR counts as two line ends.
//
// The files read are configuration files, opened as the program opens its own files
// (OpenRegularFile): a regular file of at most kMaxConfFileSize bytes, or nothing.
class C8riStringFile {
public:
    // False, with the fault in GetErrorText() and errno (as OpenRegularFile leaves it), when path
    // cannot be opened or is no regular file of at most kMaxConfFileSize bytes.
    [[nodiscard]] bool Open(const std::string& path);

    // The next line without its line end, valid until the next call; nothing once the lines are
    // exhausted.
    std::optional<std::string_view> ReadLine();

    // True when reading the file failed part-way (the lines returned are then not the whole file).
    bool HasFailed() const { return m_bFailed; }
    // Why Open or the reading failed.
    const std::string& GetErrorText() const { return m_szErrorText; }

private:
    // Appends the next block of the file to the buffer, or sets m_bAtEnd.
    void FillBuffer();

    CUniqueFd m_file;
    std::string m_buffer;
    std::size_t m_nNext = 0;
    // Bytes read so far: a file that grows past the bound while it is read is refused as well.
    std::uint64_t m_nRead = 0;
    bool m_bAtEnd = false;
    bool m_bExhausted = false;
    bool m_bFailed = false;
    std::string m_szErrorText;
};
