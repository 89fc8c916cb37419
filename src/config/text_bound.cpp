#include "config/text_bound.h"

#include <algorithm>

namespace {

// UTF-8 takes at most four bytes a character.
constexpr std::size_t kMaxBytesPerCharacter = 4;

bool IsContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

bool IsTooLong(std::string_view text, const STextBound& bound)
{
    // Counting only the bytes that begin a character would let a text of stray continuation bytes
    // (no UTF-8 at all) through at any length; the byte count holds it.
    if (text.size() > kMaxBytesPerCharacter * bound.m_nMaxLength)
        return true;
    const auto characters = std::count_if(text.begin(), text.end(),
                                          [](char byte) { return !IsContinuationByte(byte); });
    return static_cast<std::size_t>(characters) > bound.m_nMaxLength;
}

std::string TooLongText(const STextBound& bound)
{
    return std::string(bound.m_szWhat) + " is longer than " + std::to_string(bound.m_nMaxLength) +
           " characters";
}
