/*
 * Finds the user's data and cache folders from the XDG variables or the home folder, and builds
 * and publishes the program's folder tree under the data folder. CDataFolders::BuildDataFolders
 * makes the folders parent first and records the first failure in m_szErrorText; StartDataFolders
 * publishes the paths through SetFolderPaths and removes stale temporary files, and it reaches
 * both steps only when the tree was built.
 */
#include "app/data_folders.h"

#include "util/failure_reason.h"
#include "util/file_system.h"
#include "util/folder_paths.h"
#include "util/temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HomeFolder()
{
    // A relative or empty HOME is passed over for the password database entry; when neither gives
    // an absolute path the result is empty.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return user->pw_dir;
    return {};
}

// mkdir -p with mode 0700 for the folders it makes.
bool MakeFolderWithParents(const std::string& path)
{
    // Each prefix ending before a slash is made in turn: for "/a/b/c" the folders are "/a", "/a/b"
    // and finally the whole path, when find returns npos; an existing prefix (EEXIST) is fine.
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // mkdir also reports EEXIST when a file stands there, so the final stat decides whether a
    // folder was really reached.
    if (!S_ISDIR(status.st_mode))
        errno = ENOTDIR; // says why for the caller: something else stands there
    return S_ISDIR(status.st_mode);
}

// Makes one folder of the tree and takes every permission from group and others.
bool CreatePrivateFolder(const std::string& path)
{
    // chmod runs even when the folder already existed, so an older, more open folder is narrowed
    // to 0700.
    return CreateFolder(path) && ::chmod(path.c_str(), 0700) == 0;
}

std::string WithTrailingSlash(std::string path)
{
    // An empty path becomes "/" here, and a path that already ends with '/' is returned unchanged.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

bool GetAppDataFolder(std::string& path)
{
    path.clear();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (dataHome && dataHome[0] == '/')
        folder = dataHome;
    else if (std::string home = HomeFolder(); !home.empty())
        folder = WithTrailingSlash(home) + ".local/share";
    if (folder.empty() || !MakeFolderWithParents(folder))
        return false;
    path = folder;
    return true;
}

std::string CacheFolderPath()
{
    if (const char* cacheHome = std::getenv("XDG_CACHE_HOME"); cacheHome && cacheHome[0] == '/')
        return cacheHome;
    const std::string home = HomeFolder();
    // An empty home is returned as is, so callers see an empty path rather than ".cache" relative
    // to the working folder.
    return home.empty() ? home : WithTrailingSlash(home) + ".cache";
}

void SetFolderPaths(const std::string& dataFolder, const std::string& keysFolder,
                    const std::string& tempFolder)
{
    g_szDataFolder = WithTrailingSlash(dataFolder);
    g_szKeysFolder = WithTrailingSlash(keysFolder);
    g_szTempFolder = WithTrailingSlash(tempFolder);
}

bool StartDataFolders(std::string& reason)
{
    CDataFolders folders;
    if (!folders.BuildDataFolders())
        return Fail(reason, folders.m_szErrorText);
    SetFolderPaths(folders.m_szDataFolder, folders.m_szKeysFolder, folders.m_szTempFolder);
    RemoveStaleTempFiles();
    return true;
}

bool CDataFolders::BuildDataFolders()
{
    std::string appData;
    if (!GetAppDataFolder(appData))
        return Fail(m_szErrorText, "no home folder is known, or the folder for application data "
                                   "($XDG_DATA_HOME or ~/.local/share) cannot be made: " +
                                       ErrnoText());
    // With appData "/h/.local/share" or "/h/.local/share/" there is exactly one slash before the
    // vendor folder.
    const std::string vendorFolder = WithTrailingSlash(appData) + "Talvex";
    m_szDataFolder = vendorFolder + "/pellmar";
    m_szKeysFolder = m_szDataFolder + "/keys";
    m_szTempFolder = m_szDataFolder + "/temp";
    if (!CreateFolder(vendorFolder))
        return FolderFailure(vendorFolder);
    // Parents come first, since the keys and temp folders lie inside the data folder; the vendor
    // folder itself is not narrowed to 0700.
    for (const std::string* folder : {&m_szDataFolder, &m_szKeysFolder, &m_szTempFolder}) {
        if (!CreatePrivateFolder(*folder))
            return FolderFailure(*folder);
    }
    return true;
}

bool CDataFolders::FolderFailure(const std::string& folder)
{
    return Fail(m_szErrorText, "cannot make the folder " + folder + ": " + ErrnoText());
}
