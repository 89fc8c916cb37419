/*
 * Checks the FTP location before the web URL, lets either be empty, and returns the first one
 * whose scheme is wrong.
 */
#include "app/internet_setting_check.h"

#include "net/url.h"

std::optional<EInternetSettingFault> FirstFailedInternetSettingCheck(const std::string& ftp,
                                                                     const std::string& url)
{
    if (!ftp.empty() && !ftp.starts_with(kFtpScheme))
        return EInternetSettingFault::FtpWrong;
    if (!url.empty() && !IsHttpUrl(url))
        return EInternetSettingFault::UrlWrong;
    return std::nullopt;
}
