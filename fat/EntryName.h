#pragma once

#include <string>

namespace fat {

// A name that a FAT directory can hold, checked once when it is made, so the volume takes it
// as it is: a tree copy refuses a bad name with the host path it came from, and nothing checks
// it a second time.
class EntryName
{
public:
    // Throws Error "<refusal>: <the problem>" when FAT cannot store `utf8`, e.g. with the
    // refusal "cannot copy /home/a/b:c".
    EntryName(const std::string &utf8, const std::string &refusal);

    const std::string &utf8() const { return text; }
    const std::u16string &utf16() const { return units; }

private:
    std::string text;
    std::u16string units;
};

} // namespace fat
