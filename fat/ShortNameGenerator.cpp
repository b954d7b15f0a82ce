#include "ShortNameGenerator.h"

#include "DeviceShortNameFolds.h"
#include "Error.h"
#include "OnDisk.h"
#include "WorkCounters.h"

#include <algorithm>
#include <cstring>

namespace fat {

namespace {

using ondisk::entry::baseLength;
using ondisk::entry::extensionLength;

// Looked up rather than searched for: every unit of every name passes here once or twice.
struct ShortNameCharacters
{
    bool allowed[0x80] = {};

    constexpr ShortNameCharacters()
    {
        for (char c = 'A'; c <= 'Z'; ++c)
            allowed[static_cast<unsigned char>(c)] = true;
        for (char c = '0'; c <= '9'; ++c)
            allowed[static_cast<unsigned char>(c)] = true;
        for (const char c : "!#$%&'()-@^_`{}~")
            allowed[static_cast<unsigned char>(c)] = c != 0;
    }
};

constexpr ShortNameCharacters shortNameCharacters;

bool isShortNameCharacter(char16_t c)
{
    return c < 0x80 && shortNameCharacters.allowed[c];
}

// One character of a basis name: upper-cased, or '_' (and the conversion is then lossy) when
// 8.3 names cannot hold it.
char basisCharacter(char16_t c, bool &lossy)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char>(c - 0x20);
    if (isShortNameCharacter(c))
        return static_cast<char>(c);
    lossy = true;
    return '_';
}

// The unit the device's library puts in a short name it forms for a name holding `unit`, in
// `codePage`: 0 when it puts no ASCII character there.
char16_t lookupFormUnit(char16_t unit, std::uint16_t codePage)
{
    if (unit >= u'a' && unit <= u'z')
        return static_cast<char16_t>(unit - 0x20);
    if (unit < 0x80)
        return unit;
    for (const DeviceShortNameFold &fold : deviceShortNameFolds(unit)) {
        if (fold.codePage == codePage)
            return static_cast<char16_t>(fold.ascii);
    }
    return 0;
}

ShortName compose(const std::string &base, const std::string &extension)
{
    ShortName name;
    name.fill(' ');
    std::memcpy(name.data(), base.data(), base.size());
    std::memcpy(name.data() + baseLength, extension.data(), extension.size());
    return name;
}

// The basis: blanks and leading dots dropped, the part after the last dot as extension. Read in
// place, and cut to 8.3 as it is made: a name is only ever longer by what it loses.
ShortNameGenerator::Basis basisOf(const Utf16 &longName)
{
    ShortNameGenerator::Basis basis;
    std::size_t first = 0;   // the first character that is neither a blank nor a dot
    while (first < longName.size() && (longName[first] == u' ' || longName[first] == u'.'))
        ++first;
    basis.lossy = first > 0;
    std::size_t lastDot = longName.rfind(u'.');
    if (lastDot != Utf16::npos && lastDot < first)
        lastDot = Utf16::npos;
    for (std::size_t i = first; i < longName.size(); ++i) {
        const char16_t c = longName[i];
        if (c == u' ' || (c == u'.' && i != lastDot && (lastDot == Utf16::npos || i < lastDot))) {
            basis.lossy = true;   // a blank, or an inner dot of the base
            continue;
        }
        if (i == lastDot)
            continue;
        std::string &part = lastDot != Utf16::npos && i > lastDot ? basis.extension : basis.base;
        const std::size_t limit = &part == &basis.base ? baseLength : extensionLength;
        if (part.size() == limit)
            basis.lossy = true;
        else
            part += basisCharacter(c, basis.lossy);
    }
    if (basis.base.empty())
        basis.base = "_";
    return basis;
}

} // namespace

void ShortNameGenerator::reserve(const ShortName &name)
{
    taken.insert(key(name));
}

bool ShortNameGenerator::isTaken(const ShortName &name) const
{
    return taken.count(key(name)) != 0;
}

std::uint64_t ShortNameGenerator::heldBytes() const
{
    constexpr std::uint64_t nodeBytes = sizeof(std::string) + 4 * sizeof(void *);
    const auto setBytes = [](const auto &set) { return set.size() * nodeBytes + set.bucket_count() * sizeof(void *); };
    return setBytes(taken) + setBytes(claimed) + setBytes(lookedUpAs) + setBytes(nextTail);
}

void ShortNameGenerator::claim(const Utf16 &longName)
{
    if (longName.size() > baseLength + 1 + extensionLength)
        return;   // no 8.3 form, and most long names are this long: spared the upper-casing
    ShortName form;
    if (asExactShortName(nameKey(longName), form))
        claimed.insert(key(form));
    for (const ShortName &lookupForm : deviceLookupForms(longName))
        lookedUpAs.insert(key(lookupForm));
}

std::vector<ShortName> ShortNameGenerator::deviceLookupForms(const Utf16 &longName)
{
    std::vector<ShortName> forms;
    if (longName.size() > baseLength + 1 + extensionLength)
        return forms;   // the library drops characters of so long a name, and then matches long names only
    const auto beyondAscii = std::find_if(longName.begin(), longName.end(), [](char16_t unit) { return unit >= 0x80; });
    if (beyondAscii == longName.end())
        return forms;   // looked up by its upper-case self, claimed as such
    // Only a code page that turns this unit into ASCII can turn the whole name into an 8.3 name.
    for (const DeviceShortNameFold &candidate : deviceShortNameFolds(*beyondAscii)) {
        Utf16 spelled(longName);
        for (char16_t &unit : spelled)
            unit = lookupFormUnit(unit, candidate.codePage);
        ShortName form;
        if (asExactShortName(spelled, form) && std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(form);
    }
    return forms;
}

bool ShortNameGenerator::mayHaveShortForm(const std::string &name)
{
    constexpr std::size_t longest = baseLength + 1 + extensionLength;
    if (name.size() <= longest)
        return true;
    // Characters beyond ASCII take up to three bytes for their one unit, and may become ASCII ones.
    return name.size() <= 3 * longest
        && std::any_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

// Checked in place, without copies: every name of a copy passes here once or twice.
bool ShortNameGenerator::asExactShortName(const Utf16 &name, ShortName &out)
{
    const std::size_t dot = name.find(u'.');
    const std::size_t baseSize = dot == Utf16::npos ? name.size() : dot;
    const std::size_t extensionSize = dot == Utf16::npos ? 0 : name.size() - dot - 1;
    if (baseSize == 0 || baseSize > baseLength || extensionSize > extensionLength)
        return false;
    if (dot != Utf16::npos && extensionSize == 0)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != dot && !isShortNameCharacter(name[i]))
            return false;   // a second dot too
    }
    out.fill(' ');
    for (std::size_t i = 0; i < baseSize; ++i)
        out[i] = static_cast<std::uint8_t>(name[i]);
    for (std::size_t i = 0; i < extensionSize; ++i)
        out[baseLength + i] = static_cast<std::uint8_t>(name[dot + 1 + i]);
    return true;
}

ShortNameGenerator::Result ShortNameGenerator::generate(const Utf16 &longName)
{
    Result result;
    ++workCounters.shortNamesTried;
    if (asExactShortName(longName, result.name) && !isTaken(result.name) && !isLookedUpAs(result.name)) {
        result.needsLongName = false;
        reserve(result.name);
        return result;
    }
    const Basis basis = basisOf(longName);
    result.name = compose(basis.base, basis.extension);
    ++workCounters.shortNamesTried;
    if (!basis.lossy && !isTaken(result.name) && !isLookedUpAs(result.name)) {
        reserve(result.name);
        return result;
    }
    result.name = withNumericTail(basis, result.name);
    return result;
}

ShortName ShortNameGenerator::withNumericTail(const Basis &basis, const ShortName &basisName)
{
    // Counted per basis, so each call resumes where the last one stopped.
    unsigned &tail = nextTail[key(basisName)];
    for (tail = tail == 0 ? 1 : tail; tail < 10000000; ++tail) {
        const std::string suffix = "~" + std::to_string(tail);
        const std::string truncated = basis.base.substr(0, std::min(basis.base.size(), baseLength - suffix.size()));
        const ShortName name = compose(truncated + suffix, basis.extension);
        ++workCounters.shortNamesTried;
        if (isFree(name)) {
            ++tail;
            reserve(name);
            return name;
        }
    }
    throw Error(ErrorKind::NameRefused, "no free short name is left for this name");
}

} // namespace fat
