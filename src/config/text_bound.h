#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How long a text the user gives may be before a configuration file refuses it. No real name,
// URL or password comes near these bounds; they are there so that one entry cannot fill a file
// that is read back only up to kMaxConfFileSize bytes, and so that a refusal can say what is too
// long.
struct STextBound {
    // The text's name in a refusal ("the name").
    std::string_view m_szWhat;
    // Characters: Unicode code points of the UTF-8 text.
    std::size_t m_nMaxLength;
};

// A name a person chose: a thousand characters are several lines of a window.
inline constexpr std::size_t kMaxNameCharacters = 1000;
// A URL: about the longest request line web servers take. The fetch itself takes far shorter
// URLs (kMaxUrlLength in net/url.h), so no URL that works comes near the bound.
inline constexpr std::size_t kMaxUrlCharacters = 8192;

inline constexpr STextBound kNameBound {"the name", kMaxNameCharacters};
inline constexpr STextBound kUrlBound {"the URL", kMaxUrlCharacters};

// True when text has more characters than bound allows.
bool IsTooLong(std::string_view text, const STextBound& bound);

// Why a text longer than bound is refused: "the name is longer than 1000 characters".
std::string TooLongText(const STextBound& bound);
