/*
 * Converts GUIDs between their 36-character text and the 16 bytes kept on disk. Both directions go
 * through storedAt, so text() prints what parse() read, in upper case, and a change to that table
 * alters both alike. Text byte 0 goes to bytes[3], so "C12A7328" is stored as 28 73 2A C1.
 */
#include "Guid.h"

#include <cctype>

namespace disk {
namespace {

// Where each byte of the text form (read left to right) is stored on disk.
constexpr std::array<int, 16> storedAt{3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const int upper = std::toupper(static_cast<unsigned char>(c));
    return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

bool dashAt(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<Guid> Guid::parse(const std::string &text)
{
    if (text.size() != 36)
        return std::nullopt;
    Guid guid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (dashAt(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // The groups between dashes hold 8, 4, 4, 4 and 12 digits, all even, so a pair never
        // straddles a dash and i + 1 stays within the 36 characters.
        const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        guid.bytes[static_cast<std::size_t>(storedAt[byte++])] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return guid;
}

std::string Guid::text() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10)
            out += '-';
        const std::uint8_t value = bytes[static_cast<std::size_t>(storedAt[byte])];
        out += digits[value >> 4];
        out += digits[value & 15];
    }
    return out;
}

bool Guid::isZero() const
{
    for (std::uint8_t b : bytes)
        if (b != 0)
            return false;
    return true;
}

} // namespace disk
