#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace disk {

// A GUID as GPT stores it: the first three fields little-endian, the last two as bytes.
struct Guid
{
    std::array<std::uint8_t, 16> bytes{};

    // "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (either case), or nothing when it is not one.
    static std::optional<Guid> parse(const std::string &text);
    // Upper case, as sgdisk and sfdisk print it.
    std::string text() const;
    bool isZero() const;
    bool operator==(const Guid &other) const { return bytes == other.bytes; }
    bool operator!=(const Guid &other) const { return bytes != other.bytes; }
};

} // namespace disk
