/*
 * Tests a typed address and turns it into a number. Both tests share one path: prefixes are
 * stripped, the shape is matched, and the value is compared with the lower bound. Parsing goes its
 * own way and drops just one leading prefix, so it can throw on text the tests accept.
 */
#include "FlashAddress.h"

#include "ConsoleLine.h"
#include "Error.h"

#include <optional>

namespace imaging::flashaddress {
namespace {

// Hexadecimal digits of either case that fit 32 bits; nothing for any other text.
std::optional<std::uint32_t> hexValue(const std::string &digits)
{
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return std::nullopt;
        // Eight digits at most, so no set bit is shifted out: "1F" gives 1, then 0x1F.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// "00x8200000" becomes "08200000": the result is not scanned again.
std::string withoutHexPrefixes(const std::string &text)
{
    std::string remainder;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // This step and the loop's own skip both characters. "0X" is kept, and its X then fails
        // hexValue().
        if (text.compare(i, 2, "0x") == 0)
            ++i;
        else
            remainder += text[i];
    }
    return remainder;
}

bool matches(const std::string &remainder)
{
    return remainder.size() == 8 && remainder.compare(0, 2, "08") == 0 && hexValue(remainder);
}

} // namespace

bool validate_address(const std::string &input_string)
{
    const std::string remainder = withoutHexPrefixes(input_string);
    // Reports the shape alone: "08000000" is printed as a match, yet accepts() refuses it as below
    // lowestAddress.
    console::printLine(matches(remainder) ? "address match: " + remainder : "address match: none");
    return accepts(input_string);
}

bool accepts(const std::string &text)
{
    const std::string remainder = withoutHexPrefixes(text);
    // matches() goes first: it proves that hexValue() holds a value to dereference.
    return matches(remainder) && *hexValue(remainder) >= lowestAddress;
}

std::uint32_t read(const std::string &text)
{
    const std::string digits = text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
    if (const std::optional<std::uint32_t> value = hexValue(digits))
        return *value;
    throw fat::Error(fat::ErrorKind::BadSetting, "the address \"" + text + "\" cannot be read as a hexadecimal number");
}

} // namespace imaging::flashaddress
