#pragma once

#include "DirectorySlots.h"
#include "Utf.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace fat {

// Hands out the 8.3 names of one directory. It knows every short name the directory holds, and
// every name that is, or will be, in it as a long name, and remembers the next numeric tail per
// basis, so a new name costs a few hash look-ups however crowded the directory is.
class ShortNameGenerator
{
public:
    struct Result
    {
        ShortName name {};
        bool needsLongName = true;   // false when the name itself is a valid upper-case 8.3 name
    };

    // Records a short name the directory already holds.
    void reserve(const ShortName &name);
    bool isTaken(const ShortName &name) const;
    // Records a name the directory holds, or will hold, as a long name. Readers find an entry by
    // its short name too, so a name made for another entry must never read as this one.
    void claim(const Utf16 &longName);

    // A short name for `longName` that no entry of the directory has, reserved at once.
    Result generate(const Utf16 &longName);

    // The name as stored, when `name` is already a valid upper-case 8.3 name.
    static bool asExactShortName(const Utf16 &name, ShortName &out);

private:
    static std::string key(const ShortName &name) { return std::string(name.begin(), name.end()); }

    bool isFree(const ShortName &name) const { return !isTaken(name) && claimed.count(key(name)) == 0; }

    std::unordered_set<std::string> taken;
    // The 8.3 forms of long names, upper-cased as a reader compares them.
    std::unordered_set<std::string> claimed;
    std::unordered_map<std::string, unsigned> nextTail;
};

} // namespace fat
