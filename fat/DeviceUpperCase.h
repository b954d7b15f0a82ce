#pragma once

namespace fat {

// The unit the device's FAT library takes `unit` for when it compares long names, one UTF-16 unit
// at a time: two units with the same result are the same letter to it. The table behind this is
// generated from the library's own behaviour by resources/derive_device_upper_case.mjs.
char16_t deviceUpperCase(char16_t unit);

} // namespace fat
