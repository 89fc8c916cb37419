#include "cli/command_support.h"

#include "app/data_folders.h"
#include "util/folder_paths.h"
#include "util/temp_file.h"

#include <iostream>
#include <sys/stat.h>

int Fail(const std::string& message)
{
    std::cerr << "pellmar: " << message << "\n";
    return kExitFailure;
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool PrepareDataFolders()
{
    CDataFolders folders;
    if (!folders.BuildDataFolders()) {
        Fail("cannot make the data folder (is $HOME or $XDG_DATA_HOME writable?)");
        return false;
    }
    SetFolderPaths(folders.m_szDataFolder, folders.m_szKeysFolder, folders.m_szTempFolder);
    RemoveStaleTempFiles();
    return true;
}
