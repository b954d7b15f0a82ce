#include "FileNameRules.h"

#include "OnDisk.h"
#include "Utf.h"

#include <cstdio>

namespace fat {

namespace {

// Looked up rather than searched for: every unit of every name of a copy passes here.
struct ForbiddenCharacters
{
    bool forbidden[0x80] = {};

    constexpr ForbiddenCharacters()
    {
        for (const char c : "\"*/:<>?\\|")
            forbidden[static_cast<unsigned char>(c)] = c != 0;
    }
};

constexpr ForbiddenCharacters forbiddenCharacters;

} // namespace

std::string fatNameProblem(const std::string &name)
{
    return fatNameProblem(name, utf8ToUtf16(name));
}

std::string fatNameProblem(const std::string &name, const std::optional<Utf16> &units)
{
    if (name.empty())
        return "an empty name";
    if (name == "." || name == "..")
        return "the name \"" + name + "\" is reserved";
    // Readers drop trailing dots and blanks from a name they look up, so such an entry could not
    // be opened, and "folder /a" would open "folder./a" instead.
    if (name.back() == '.')
        return "the name ends with a dot, which FAT readers drop when they look a name up";
    if (name.back() == ' ')
        return "the name ends with a blank, which FAT readers drop when they look a name up";
    if (!units)
        return "the name is not valid UTF-8";
    if (units->size() > ondisk::longname::maxUnits)
        return "the name is " + std::to_string(units->size()) + " UTF-16 units long; FAT allows 255";
    for (char16_t c : *units) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
            return std::string("the name contains the control character ") + code;
        }
        if (c < 0x80 && forbiddenCharacters.forbidden[c])
            return std::string("the name contains '") + static_cast<char>(c) + "', which FAT names cannot hold";
    }
    return {};
}

} // namespace fat
