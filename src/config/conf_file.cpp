/*
 * Carries out the load and save steps shared by the configuration files: a path built from the
 * data folder and the file name, a line-by-line load that hands each line to the subclass between
 * BeginLoad and EndLoad, and a save through a temporary file that replaces the file. Every failure
 * leaves its reason in m_szErrorText, and a failed Load also leaves the path empty.
 */
#include "config/conf_file.h"

#include "config/string_file.h"
#include "util/failure_reason.h"
#include "util/file_system.h"
#include "util/regular_file.h"
#include "util/temp_file.h"
#include "util/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Makes sure a file stands at path: a folder there is removed with its contents, and a missing
// file is created empty.
bool EnsureFileExists(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        // The removal's result is not checked; a folder that remains makes the exclusive create
        // below fail, and Load reports it.
        if (!S_ISDIR(status.st_mode))
            return true;
        (void)RemoveFolderTree(path);
    }
    // O_EXCL refuses anything made at path since the stat, and mode 0600 keeps a new file private.
    CUniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return created.IsOpen() && created.Close();
}

} // namespace

void CConfFile::SetPathIn(const std::string& folder)
{
    m_szPath = folder;
    // Example: folder "/d" and file name "dest.conf" give "/d/dest.conf"; "/d/" gets no second
    // slash.
    if (m_szPath.empty() || m_szPath.back() != '/')
        m_szPath += '/';
    m_szPath += m_szFileName;
}

bool CConfFile::ReadLines(C8riStringFile& file)
{
    m_bLoadRefused = false;
    BeginLoad();
    while (std::optional<std::string_view> line = file.ReadLine()) {
        if (!ParseLine(*line))
            break;
    }
    // A read error would leave a partial list that EndLoad might write back over the whole file.
    if (file.HasFailed())
        return Fail(m_szErrorText, file.GetErrorText());
    // When EndLoad fails without RefuseLoad, the reason is filled in here as a failed write-back;
    // a refused load keeps the reason RefuseLoad gave.
    return EndLoad() ||
           (!m_bLoadRefused && Fail(m_szErrorText, "cannot write it back with the entries found"));
}

bool CConfFile::Load(const std::string& folder)
{
    m_bReadOnly = false;
    m_szErrorText.clear();
    SetPathIn(folder);
    C8riStringFile file;
    bool loaded = false;
    if (!EnsureFileExists(m_szPath))
        m_szErrorText = "cannot create it: " + ErrnoText();
    else if (!file.Open(m_szPath))
        m_szErrorText = file.GetErrorText();
    else
        loaded = ReadLines(file);
    // After any failed load GetPath is empty, while m_szErrorText says why.
    if (!loaded)
        m_szPath.clear();
    return loaded;
}

bool CConfFile::LoadReadOnly(const std::string& folder)
{
    m_bReadOnly = true;
    m_szErrorText.clear();
    SetPathIn(folder);
    C8riStringFile file;
    if (file.Open(m_szPath))
        return ReadLines(file);
    // Only a missing file reads as empty; any other open failure is reported. The empty load still
    // runs BeginLoad and EndLoad, so the subclass resets its state.
    if (errno != ENOENT)
        return Fail(m_szErrorText, file.GetErrorText());
    BeginLoad();
    return EndLoad();
}

bool CConfFile::WriteKeyValue(std::string& text, std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    text.append(key).append(value).append("\r\n");
    return true;
}

bool CConfFile::WriteFile(std::string_view text)
{
    if (m_bReadOnly)
        return SaveFailed("it was read only to be looked at");
    // Checked before a temporary file is made, so an oversized text leaves nothing behind.
    if (text.size() > kMaxConfFileSize)
        return SaveFailed(TooLargeText());
    CTempFile file = NewTempFile();
    if (!file || !file.Write(text))
        return SaveFailed(TempFileFailure());
    // On failure the reason names the target path through CannotWrite.
    return ReplaceFromTempFile(file, m_szPath) || SaveFailed(CannotWrite(m_szPath));
}

std::string CConfFile::TooLargeText() const
{
    return m_szFileName + " would grow larger than the " + std::to_string(kMaxConfFileSize) +
           " bytes that are read back";
}

bool CConfFile::SaveFailed(std::string reason)
{
    return Fail(m_szErrorText, std::move(reason));
}

bool CConfFile::RefuseLoad(std::string reason)
{
    m_bLoadRefused = true;
    return Fail(m_szErrorText, std::move(reason));
}
