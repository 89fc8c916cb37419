#pragma once

#include <optional>
#include <string>

// The checks internet settings pass before they are kept, in their order; empty locations are
// fine (nothing is uploaded, nothing fetched back). Both front ends run them.
enum class EInternetSettingFault {
    FtpWrong, // the FTP location is not an ftp:// URL
    UrlWrong, // the web URL is not http:// or https://
};

// The first check the FTP location and web URL fail; nothing when both pass.
std::optional<EInternetSettingFault> FirstFailedInternetSettingCheck(const std::string& ftp,
                                                                     const std::string& url);
