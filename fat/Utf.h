#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fat {

// UTF-16 text as long names store it.
using Utf16 = std::u16string;

// Nothing when `text` is not valid UTF-8.
std::optional<Utf16> utf8ToUtf16(const std::string &text);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const Utf16 &text);
// Whether `text` holds a surrogate without its partner, which UTF-8 cannot carry.
bool hasUnpairedSurrogate(const Utf16 &text);

// Folds case the way the device's FAT library does, unit by unit: two names with the same key are
// the same name to it, so a folder can hold only one of them.
Utf16 nameKey(const Utf16 &name);
// The key's hash and equality of keys, without making the keys.
std::uint64_t nameKeyHash(const Utf16 &name);
bool sameNameKey(const Utf16 &a, const Utf16 &b);
// A hash of the name as spelled.
std::uint64_t exactNameHash(const Utf16 &name);

} // namespace fat
