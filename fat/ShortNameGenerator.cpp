#include "ShortNameGenerator.h"

#include "Error.h"
#include "OnDisk.h"
#include "WorkCounters.h"

#include <cstring>

namespace fat {

namespace {

using ondisk::entry::baseLength;
using ondisk::entry::extensionLength;

bool isShortNameCharacter(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return c < 0x80 && c != 0 && std::strchr("!#$%&'()-@^_`{}~", static_cast<char>(c)) != nullptr;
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

ShortName compose(const std::string &base, const std::string &extension)
{
    ShortName name;
    name.fill(' ');
    std::memcpy(name.data(), base.data(), base.size());
    std::memcpy(name.data() + baseLength, extension.data(), extension.size());
    return name;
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

void ShortNameGenerator::claim(const Utf16 &longName)
{
    ShortName form;
    if (asExactShortName(nameKey(longName), form))
        claimed.insert(key(form));
}

bool ShortNameGenerator::asExactShortName(const Utf16 &name, ShortName &out)
{
    const std::size_t dot = name.find(u'.');
    const Utf16 base = name.substr(0, dot);
    const Utf16 extension = dot == Utf16::npos ? Utf16() : name.substr(dot + 1);
    if (base.empty() || base.size() > baseLength || extension.size() > extensionLength)
        return false;
    if (dot != Utf16::npos && extension.empty())
        return false;
    for (char16_t c : base + extension) {
        if (!isShortNameCharacter(c))
            return false;
    }
    out = compose(std::string(base.begin(), base.end()), std::string(extension.begin(), extension.end()));
    return true;
}

ShortNameGenerator::Result ShortNameGenerator::generate(const Utf16 &longName)
{
    Result result;
    ++workCounters.shortNamesTried;
    if (asExactShortName(longName, result.name) && !isTaken(result.name)) {
        result.needsLongName = false;
        reserve(result.name);
        return result;
    }

    // The basis: blanks and leading dots dropped, the part after the last dot as extension.
    bool lossy = false;
    Utf16 stripped;
    for (char16_t c : longName) {
        if (c == u' ' || (c == u'.' && stripped.empty()))
            lossy = true;
        else
            stripped += c;
    }
    const std::size_t lastDot = stripped.rfind(u'.');
    std::string base;
    std::string extension;
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        if (i == lastDot)
            continue;
        if (lastDot != Utf16::npos && i > lastDot)
            extension += basisCharacter(stripped[i], lossy);
        else if (stripped[i] == u'.')
            lossy = true;   // an inner dot of the base
        else
            base += basisCharacter(stripped[i], lossy);
    }
    if (base.size() > baseLength || extension.size() > extensionLength)
        lossy = true;
    base.resize(std::min(base.size(), baseLength));
    extension.resize(std::min(extension.size(), extensionLength));
    if (base.empty())
        base = "_";

    result.name = compose(base, extension);
    ++workCounters.shortNamesTried;
    if (!lossy && !isTaken(result.name)) {
        reserve(result.name);
        return result;
    }

    // Numeric tails, counted per basis so each call resumes where the last one stopped.
    unsigned &tail = nextTail[key(result.name)];
    for (tail = tail == 0 ? 1 : tail; tail < 10000000; ++tail) {
        const std::string suffix = "~" + std::to_string(tail);
        const std::string truncated = base.substr(0, std::min(base.size(), baseLength - suffix.size()));
        result.name = compose(truncated + suffix, extension);
        ++workCounters.shortNamesTried;
        if (isFree(result.name)) {
            ++tail;
            reserve(result.name);
            return result;
        }
    }
    throw Error(ErrorKind::NameRefused, "no free short name is left for this name");
}

} // namespace fat
