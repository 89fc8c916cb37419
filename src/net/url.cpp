/*
 * Splits URLs of the three known schemes into scheme, host, port and path, and rewrites them into
 * one form for comparison. ParseUrl finds the scheme through MatchScheme and the port through
 * ReadPort. NormaliseUrl builds on ParseUrl: it lower-cases the host, drops the default port found
 * by DefaultPortOf, and passes path and query through NormaliseEscapes and RemoveDotSegments. The
 * character tests here are ASCII only and ignore the locale.
 */
#include "net/url.h"

#include <array>

namespace {

// Pairs a scheme prefix with the port used when a URL of that scheme gives none; NormaliseUrl
// leaves exactly this port out.
struct SSchemeInfo {
    std::string_view m_prefix;
    std::uint16_t m_nDefaultPort;
};

constexpr std::array<SSchemeInfo, 3> kKnownSchemes {{
    {kFtpScheme, 21},
    {kHttpScheme, 80},
    {kHttpsScheme, 443},
}};

// Returns the table entry of the first accepted prefix, in the caller's order, that url starts
// with and that the table holds; an accepted prefix outside the table is passed over even when it
// matches. The pointer refers into kKnownSchemes.
const SSchemeInfo* MatchScheme(std::string_view url,
                               std::initializer_list<std::string_view> schemes)
{
    for (std::string_view accepted : schemes) {
        if (!url.starts_with(accepted))
            continue;
        for (const SSchemeInfo& known : kKnownSchemes) {
            if (known.m_prefix == accepted)
                return &known;
        }
    }
    return nullptr;
}

// The port text behind "host:": nothing unless it is a decimal number from 1 to 65535; an empty
// text is the scheme's default port (RFC 3986, section 6.2.3).
std::optional<std::uint16_t> ReadPort(std::string_view text, std::uint16_t defaultPort)
{
    if (text.empty())
        return defaultPort;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Checking after each digit keeps value below 655360, so a long run of digits cannot
        // overflow: "65536" fails at its fifth digit, and "080" gives 80.
        value = value * 10u + static_cast<unsigned>(c - '0');
        if (value > 65535u)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t DefaultPortOf(std::string_view scheme)
{
    for (const SSchemeInfo& known : kKnownSchemes) {
        if (known.m_prefix == scheme)
            return known.m_nDefaultPort;
    }
    return 0;
}

char ToLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char ToUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = ToLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes the escapes of unreserved characters and writes the others' hex digits in upper case;
// a '%' not followed by two hex digits stays as it is.
std::string NormaliseEscapes(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The '%' needs two characters after it. Example: "%7e" decodes to '~', "%2f" becomes
        // "%2F", and a "%4" at the end is copied unchanged.
        const int high = text[at] == '%' && at + 2 < text.size() ? HexValue(text[at + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[at + 2]) : -1;
        if (low < 0) {
            out += text[at];
            continue;
        }
        const char decoded = static_cast<char>(high * 16 + low);
        if (IsUnreserved(decoded))
            out += decoded;
        else
            out.append(1, '%').append(1, ToUpper(text[at + 1])).append(1, ToUpper(text[at + 2]));
        // Skips the two hex digits. The output is not scanned again, so "%2541" stays "%2541" and
        // does not become "A".
        at += 2;
    }
    return out;
}

// path (beginning with '/') without its "." and ".." segments (RFC 3986, section 5.2.4); a
// path that ends in one of them names a folder and keeps its final '/'.
std::string RemoveDotSegments(std::string_view path)
{
    std::vector<std::string_view> kept;
    bool folder = false;
    // Starts at 1 to skip the leading '/'. Example: "/a/b/../c" keeps a, then c, and gives "/a/c";
    // "/a/." gives "/a/"; a ".." with nothing kept is dropped, so "/../x" gives "/x".
    for (std::size_t start = 1;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash - start);
        folder = segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!folder) {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string_view segment : kept)
        out.append(1, '/').append(segment);
    if (folder || kept.empty())
        out += '/';
    return out;
}

} // namespace

// The narrow encoding is UTF-8, where '/' and ':' never occur inside a multibyte character, so
// searching bytes never splits a character.
std::optional<UrlParts> ParseUrl(std::string_view url,
                                 std::initializer_list<std::string_view> schemes)
{
    if (url.size() > kMaxUrlLength || url.find('\0') != std::string_view::npos)
        return std::nullopt;
    const SSchemeInfo* scheme = MatchScheme(url, schemes);
    if (scheme == nullptr)
        return std::nullopt;

    const std::string_view rest = url.substr(scheme->m_prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 == rest.size())
        return std::nullopt;

    std::string_view host = rest.substr(0, slash);
    UrlParts parts;
    parts.m_scheme = scheme->m_prefix;
    parts.m_nPort = scheme->m_nDefaultPort;
    parts.m_path = rest.substr(slash + 1);
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        const std::optional<std::uint16_t> port =
            ReadPort(host.substr(colon + 1), scheme->m_nDefaultPort);
        if (!port)
            return std::nullopt;
        parts.m_nPort = *port;
        host = host.substr(0, colon);
    }
    parts.m_host = host;
    return parts;
}

std::optional<std::string> NormaliseUrl(std::string_view url)
{
    const std::optional<UrlParts> parts = ParseUrl(url, {kFtpScheme, kHttpScheme, kHttpsScheme});
    if (!parts)
        return std::nullopt;
    // Only the host name after a user name is case-insensitive.
    std::string host = parts->m_host;
    const std::size_t at = host.rfind('@');
    for (std::size_t i = at == std::string::npos ? 0 : at + 1; i < host.size(); ++i)
        host[i] = ToLower(host[i]);

    std::string_view path = parts->m_path;
    path = path.substr(0, path.find('#'));
    std::string query;
    if (const std::size_t mark = path.find('?'); mark != std::string_view::npos) {
        if (mark + 1 < path.size())
            query = "?" + NormaliseEscapes(path.substr(mark + 1));
        path = path.substr(0, mark);
    }
    std::string normalised = parts->m_scheme + host;
    if (parts->m_nPort != DefaultPortOf(parts->m_scheme))
        normalised += ":" + std::to_string(parts->m_nPort);
    // Escapes are normalised before dot segments are removed, so a segment written "%2E" is
    // removed as "." too.
    return normalised + RemoveDotSegments("/" + NormaliseEscapes(path)) + query;
}

SRemotePath SplitRemotePath(std::string_view path)
{
    SRemotePath split;
    std::size_t start = 0;
    // Stops at a '/' that ends the text, so "a/b/" gives directory "a" and file name "b/".
    // "/pub/x" gives directories "" and "pub" and file name "x".
    for (std::size_t slash = path.find('/');
         slash != std::string_view::npos && slash + 1 < path.size();
         slash = path.find('/', start)) {
        split.m_directories.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    split.m_fileName = path.substr(start);
    return split;
}

bool IsHttpUrl(std::string_view text)
{
    return text.starts_with(kHttpScheme) || text.starts_with(kHttpsScheme);
}
