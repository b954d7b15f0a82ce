#include "Utf.h"

#include "DeviceUpperCase.h"
#include "WorkCounters.h"

namespace fat {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point whose UTF-8 form starts at text[at], and in `length` the bytes it takes; nothing
// for bytes that are not UTF-8: a stray follower or bad lead, a form cut short, an overlong form
// or an encoded surrogate.
std::optional<char32_t> decodeUtf8At(const std::string &text, std::size_t at, std::size_t &length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t c;
    if (lead < 0x80) {
        c = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        length = 4;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size())
        return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

void appendUtf16(Utf16 &out, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// One unit of a name key. Nearly every unit of a real name is ASCII, where the only folds are
// a-z: those are spared the search of the whole table, which a crowded folder pays per unit.
char16_t keyUnit(char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    return deviceUpperCase(c);
}

constexpr std::uint64_t fnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

// Spreads FNV's result over the low bits, which pick a slot of a hash table.
std::uint64_t mixed(std::uint64_t hash)
{
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace

std::optional<Utf16> utf8ToUtf16(const std::string &text)
{
    Utf16 out;
    out.reserve(text.size());
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        const std::optional<char32_t> c = decodeUtf8At(text, i, length);
        if (!c)
            return std::nullopt;
        appendUtf16(out, *c);
    }
    return out;
}

std::string utf16ToUtf8(const Utf16 &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, replacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool hasUnpairedSurrogate(const Utf16 &text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return true;
    }
    return false;
}

Utf16 nameKey(const Utf16 &name)
{
    ++workCounters.nameKeysMade;
    Utf16 key(name);
    for (char16_t &c : key)
        c = keyUnit(c);
    return key;
}

std::uint64_t nameKeyHash(const Utf16 &name)
{
    std::uint64_t hash = fnvBasis;
    for (const char16_t c : name)
        hash = (hash ^ keyUnit(c)) * fnvPrime;
    return mixed(hash);
}

bool sameNameKey(const Utf16 &a, const Utf16 &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (keyUnit(a[i]) != keyUnit(b[i]))
            return false;
    }
    return true;
}

std::uint64_t exactNameHash(const Utf16 &name)
{
    std::uint64_t hash = fnvBasis;
    for (const char16_t c : name)
        hash = (hash ^ c) * fnvPrime;
    return mixed(hash);
}

} // namespace fat
