#include "app/repository.h"

#include "config/machine_id.h"
#include "util/folder_paths.h"

namespace {

std::unique_ptr<CPellmarRepository> g_pRepository;

// Loads one file; on failure adds "PATH: fault" to reasons, one line per file.
bool LoadInto(CConfFile& file, std::string& reasons)
{
    if (file.Load(g_szDataFolder))
        return true;
    if (!reasons.empty())
        reasons += '\n';
    reasons += g_szDataFolder + file.GetFileName() + ": " + file.GetErrorText();
    return false;
}

bool LoadAll(CPellmarRepository& repository, std::string& reasons)
{
    // Every file is loaded even after a failure, so each missing one is created on the way.
    const bool keyPairs = LoadInto(*repository.m_pKeyPairList, reasons);
    const bool destinations = LoadInto(*repository.m_pDestinationList, reasons);
    const bool settings = LoadInto(*repository.m_pInternetSetting, reasons);
    return keyPairs && destinations && settings;
}

} // namespace

CPellmarRepository* GetRepository(std::string* reason)
{
    if (g_pRepository)
        return g_pRepository.get();
    // The stored FTP password cannot be read without the machine identifier.
    ComputeMachineId();
    auto repository = std::make_unique<CPellmarRepository>();
    std::string reasons;
    if (!LoadAll(*repository, reasons)) {
        if (reason)
            *reason = std::move(reasons);
        return nullptr;
    }
    // Only the program that changes the lists loads them here, so it finishes a creation that
    // was cut off.
    repository->m_pKeyPairList->SettlePendingKeyFiles();
    g_pRepository = std::move(repository);
    return g_pRepository.get();
}

void DeleteRepository()
{
    g_pRepository.reset();
}
