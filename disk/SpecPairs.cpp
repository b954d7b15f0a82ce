/*
 * Splits a partition spec into key and value pairs in one pass, collecting characters until an
 * unescaped comma closes the pair.
 */
#include "SpecPairs.h"

#include "Error.h"

namespace disk {

std::vector<std::pair<std::string, std::string>> specPairs(const std::string &spec)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string key, value;
    bool inValue = false;
    const auto finish = [&] {
        if (key.empty())
            throw fat::Error(fat::ErrorKind::BadUsage, "\"" + spec + "\": every part of a partition is key=value or a "
                             "switch, joined by commas, and none is empty");
        // The moved-from strings hold unspecified text, so both are cleared before the next pair.
        pairs.emplace_back(std::move(key), std::move(value));
        key.clear();
        value.clear();
        inValue = false;
    };
    for (std::size_t i = 0; i < spec.size(); ++i) {
        char c = spec[i];
        if (c == '\\') {
            if (++i == spec.size())
                throw fat::Error(fat::ErrorKind::BadUsage, "\"" + spec + "\": a backslash at the end escapes nothing");
            (inValue ? value : key) += spec[i];
        } else if (c == ',') {
            finish();
        } else if (c == '=' && !inValue) {
            // Only the first '=' splits: "a=b=c" gives {a, "b=c"}.
            inValue = true;
        } else {
            (inValue ? value : key) += c;
        }
    }
    // No comma closes the last pair, so an empty spec or a trailing comma fails here.
    finish();
    return pairs;
}

} // namespace disk
