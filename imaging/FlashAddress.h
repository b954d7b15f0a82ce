#pragma once

#include <cstdint>
#include <string>

// The flash-address text typed into the window: lowestAddress to 0x08FFFFFF, "08" and six
// hexadecimal digits, with or without a leading "0x".
namespace imaging::flashaddress {

// Below it lies what a firmware image must not overwrite.
constexpr std::uint32_t lowestAddress = 0x0800E000;
// What the window's form and the command line offer until another address is typed; the build
// fills the form in with it too.
constexpr const char *defaultAddress = TARNWICK_DEFAULT_FLASH_ADDRESS;

// The address test: every "0x" removed in one left-to-right pass, then "08" and six hex digits
// and nothing else, worth at least lowestAddress. Prints the match result as one diagnostic line.
bool validate_address(const std::string &input_string);
// The same test without its diagnostic line, for a caller that checks the text before any work.
bool accepts(const std::string &text);

// The address as a number: the digits alone or behind one leading "0x". A text that passed the
// test with "0x" elsewhere ("0x0x08200000") cannot be read, and this throws.
std::uint32_t read(const std::string &text);

} // namespace imaging::flashaddress
