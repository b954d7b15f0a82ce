#pragma once

#include "DirectorySlots.h"
#include "Utf.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

    // What a long name's 8.3 name is made from: its base and extension upper-cased and cut to
    // length, and whether anything was dropped or replaced on the way (a numeric tail is then due).
    struct Basis
    {
        std::string base;
        std::string extension;
        bool lossy = false;
    };

    // About what its sets hold in memory: a node per name (the name, its link and hash, the
    // allocator's own bytes) and a pointer per bucket.
    std::uint64_t heldBytes() const;

    // The name as stored, when `name` is already a valid upper-case 8.3 name.
    static bool asExactShortName(const Utf16 &name, ShortName &out);
    // The 8.3 names the device's FAT library looks `longName` up by besides its long name, in the
    // code pages where it turns each of the name's characters beyond ASCII into an ASCII one (é
    // into E in code page 437): the first entry holding one as its short name is what it opens.
    static std::vector<ShortName> deviceLookupForms(const Utf16 &longName);
    // False when the UTF-8 name `name` is too long for any 8.3 form, its own or one the device
    // looks it up by: told without converting it.
    static bool mayHaveShortForm(const std::string &name);

private:
    // The basis with the first numeric tail ("~1", "~2" ...) that makes a free name, reserved.
    ShortName withNumericTail(const Basis &basis, const ShortName &basisName);

    static std::string key(const ShortName &name) { return std::string(name.begin(), name.end()); }

    // An entry holding such a short name would open for another entry's long name, whether or
    // not the name is its own.
    bool isLookedUpAs(const ShortName &name) const { return lookedUpAs.count(key(name)) != 0; }

    bool isFree(const ShortName &name) const
    {
        return !isTaken(name) && claimed.count(key(name)) == 0 && !isLookedUpAs(name);
    }

    std::unordered_set<std::string> taken;
    // The 8.3 forms of long names, upper-cased as a reader compares them.
    std::unordered_set<std::string> claimed;
    // The forms the device looks names beyond ASCII up by; such a name's own basis is lossy, so
    // none of them is ever the basis of the name it was made for.
    std::unordered_set<std::string> lookedUpAs;
    std::unordered_map<std::string, unsigned> nextTail;
};

} // namespace fat
