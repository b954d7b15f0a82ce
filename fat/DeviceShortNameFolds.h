#pragma once

#include <cstdint>

namespace fat {

// One unit beyond ASCII that the device's FAT library, set to `codePage`, turns into the ASCII
// character `ascii` when it forms the short name of a name it looks up.
struct DeviceShortNameFold
{
    char16_t unit;
    std::uint16_t codePage;
    char ascii;
};

struct DeviceShortNameFolds
{
    const DeviceShortNameFold *first;
    const DeviceShortNameFold *last;

    const DeviceShortNameFold *begin() const { return first; }
    const DeviceShortNameFold *end() const { return last; }
    bool empty() const { return first == last; }
};

// The code pages in which `unit` becomes an ASCII character, by code page: none for most units,
// which make the short name lossy, or a byte an 8.3 name of ours never holds. The table behind
// this is generated from the library's own behaviour by resources/derive_device_short_names.mjs.
DeviceShortNameFolds deviceShortNameFolds(char16_t unit);

} // namespace fat
