/*
 * Turns a byte count into the size sentence, with integer arithmetic and string building only.
 */
#include "SizeLine.h"

namespace imaging {

namespace {

constexpr std::int64_t bytesPerMegabyte = 1024 * 1024;

// size / 2^20 in hundredths, rounded half to even.
std::int64_t roundedHundredths(std::int64_t size)
{
    const std::int64_t scaled = size * 100; // an image is far below 2^56 bytes
    std::int64_t hundredths = scaled / bytesPerMegabyte;
    const std::int64_t remainder = scaled % bytesPerMegabyte;
    const std::int64_t half = bytesPerMegabyte / 2;
    // 131072 bytes are exactly 12.5 hundredths and stay at 12, while 393216 are 37.5 and go up to
    // 38.
    if (remainder > half || (remainder == half && hundredths % 2 == 1))
        ++hundredths;
    return hundredths;
}

} // namespace

std::string megabytesText(std::int64_t size)
{
    const std::int64_t hundredths = roundedHundredths(size);
    const std::int64_t fraction = hundredths % 100;
    const std::string whole = std::to_string(hundredths / 100) + ".";
    // A last digit of zero is dropped but one decimal stays: 100 gives "1.0" and 50 gives "0.5".
    if (fraction % 10 == 0)
        return whole + std::to_string(fraction / 10);
    // The padding keeps 105 from reading as "1.5" instead of "1.05".
    return whole + (fraction < 10 ? "0" : "") + std::to_string(fraction);
}

std::string sizeLine(const std::string &name, std::int64_t size)
{
    return "The size of \"" + name + "\" is: " + megabytesText(size) + " mb, " + std::to_string(size) + " bytes";
}

} // namespace imaging
