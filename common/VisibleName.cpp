#include "VisibleName.h"

std::string visibleName(const std::string &name)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool c0 = byte < 0x20 || byte == 0x7F;
        // C1 controls (U+0080 to U+009F) are 0xC2 0x80..0x9F in UTF-8; some terminals obey them too.
        const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80
            && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c1)
            ++i;
        if (c0 || c1)
            shown += replacement;
        else
            shown += name[i];
    }
    return shown;
}
