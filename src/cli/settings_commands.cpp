/*
 * Implements the settings commands: one prints the stored internet settings, the other changes
 * them from the command line and saves them. Show prints only whether a password is set, never the
 * password itself.
 */
#include "cli/command_support.h"
#include "cli/commands.h"

#include "app/internet_setting_check.h"
#include "app/repository.h"

#include <iostream>

namespace {

void Line(const char* label, const std::string& value)
{
    std::cout << label << value << "\n";
}

} // namespace

int RunSettingsShow(const SCommandLine&)
{
    CInternetSetting settings;
    if (!LoadToRead(settings))
        return kExitFailure;
    Line("FTP location: ", settings.GetFtp());
    Line("FTP user:     ", settings.GetUser());
    Line("Anonymous:    ", settings.IsAnonymous() ? "yes" : "no");
    Line("Password:     ", settings.GetPassword().empty() ? "not set" : "set");
    Line("Web URL:      ", settings.GetUrl());
    return kExitSuccess;
}

int RunSettingsSet(const SCommandLine& command)
{
    CSecretText password;
    CPellmarRepository* repository = nullptr;
    // A nonzero status means the password or the repository could not be had; it becomes the exit
    // status.
    if (const int status = PasswordAndRepositoryToChange(command, password, repository))
        return status;
    CInternetSetting& settings = *repository->m_pInternetSetting;
    // Options not given keep their stored values, so both texts are checked together even when
    // only one changed; a stored value that fails the check blocks any change.
    const std::string ftp = command.m_ftp.value_or(settings.GetFtp());
    const std::string url = command.m_url.value_or(settings.GetUrl());
    const std::optional<EInternetSettingFault> fault = FirstFailedInternetSettingCheck(ftp, url);
    if (fault == EInternetSettingFault::FtpWrong)
        return Fail("the FTP location " + ftp + " is not an ftp:// URL");
    if (fault == EInternetSettingFault::UrlWrong)
        return Fail("the web URL " + url + " is not an http:// or https:// URL");
    settings.SetFtp(ftp);
    settings.SetUrl(url);
    if (command.m_user)
        settings.SetUser(*command.m_user);
    // The anonymous flag changes only when one of the two options was given; if both were,
    // anonymous wins.
    if (command.m_bAnonymous || command.m_bNotAnonymous)
        settings.SetAnonymous(command.m_bAnonymous);
    // Without a password from the command, the loaded one is kept.
    if (command.GivesPassword())
        settings.SetPassword(password.Get());
    return SaveResult(settings.Save(), settings);
}
