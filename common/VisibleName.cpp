#include "VisibleName.h"

namespace {

const std::string replacement = "\xEF\xBF\xBD";

unsigned char byteAt(const std::string &text, std::size_t i)
{
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// The length of the control character at `i` (0 when there is none): C0 and DEL are one byte,
// C1 (U+0080 to U+009F) is 0xC2 0x80..0x9F in UTF-8, which some terminals obey too.
std::size_t controlLength(const std::string &text, std::size_t i)
{
    const unsigned char byte = byteAt(text, i);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    const unsigned char next = byteAt(text, i + 1);
    return byte == 0xC2 && next >= 0x80 && next <= 0x9F ? 2 : 0;
}

// U+200E and U+200F are E2 80 8E/8F, U+202A to U+202E are E2 80 AA..AE, U+2066 to U+2069 are
// E2 81 A6..A9.
std::size_t bidiControlLength(const std::string &text, std::size_t i)
{
    if (byteAt(text, i) != 0xE2)
        return 0;
    const unsigned char second = byteAt(text, i + 1);
    const unsigned char third = byteAt(text, i + 2);
    const bool marks = second == 0x80 && (third == 0x8E || third == 0x8F);
    const bool embeddings = second == 0x80 && third >= 0xAA && third <= 0xAE;
    const bool isolates = second == 0x81 && third >= 0xA6 && third <= 0xA9;
    return marks || embeddings || isolates ? 3 : 0;
}

template <typename Match>
std::string replaced(const std::string &text, Match match)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = match(text, i)) {
            shown += replacement;
            i += length;
        } else {
            shown += text[i++];
        }
    }
    return shown;
}

} // namespace

std::string visibleName(const std::string &text)
{
    return replaced(text, [](const std::string &t, std::size_t i) {
        const std::size_t control = controlLength(t, i);
        return control != 0 ? control : bidiControlLength(t, i);
    });
}

std::string withoutControls(const std::string &name)
{
    return replaced(name, controlLength);
}
