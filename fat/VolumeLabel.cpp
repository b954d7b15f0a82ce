/*
 * Checks a volume label and turns it into its 11 stored bytes, with the check meant to run first
 * because the conversion reports nothing.
 */
#include "VolumeLabel.h"

#include <algorithm>
#include <cstring>

namespace fat {

namespace {

// The characters no short name may hold; a label is stored like one.
const char *const forbidden = "\"*+,./:;<=>?[\\]|";

} // namespace

std::string volumeLabelProblem(const std::string &label)
{
    if (label.empty())
        return "a volume label needs at least one character";
    // Characters, not bytes: "ÉÉÉÉÉÉ" is six, though UTF-8 takes twelve bytes for it.
    const auto characters = static_cast<std::size_t>(std::count_if(label.begin(), label.end(), [](char c) {
        // UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character and
        // is counted.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    if (characters > 11)
        return "a volume label holds at most 11 characters, \"" + label + "\" has " + std::to_string(characters);
    if (label.front() == ' ')
        return "a volume label cannot start with a blank";
    for (char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return "a volume label holds printable ASCII characters only";
        // strchr would also match the terminating zero, but the range check above has already
        // refused that byte.
        if (std::strchr(forbidden, c) != nullptr)
            return std::string("a volume label cannot hold the character '") + c + "' (nor any of " + forbidden + ")";
    }
    return {};
}

VolumeLabelBytes volumeLabelBytes(const std::string &label)
{
    VolumeLabelBytes bytes;
    bytes.fill(' ');
    // Whatever lies beyond 11 bytes is dropped, and places not reached keep their blank: "NO NAME"
    // is followed by four.
    for (std::size_t i = 0; i < label.size() && i < bytes.size(); ++i) {
        const char c = label[i];
        bytes[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return bytes;
}

VolumeLabelBytes noVolumeLabel()
{
    return volumeLabelBytes("NO NAME");
}

} // namespace fat
