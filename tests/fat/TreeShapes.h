#pragma once

#include "FatTestSupport.h"

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fattest {

// A host tree of a shape that matters to a FAT writer or reader, made under the folder given.
struct TreeShape
{
    std::string name;
    std::function<void(const fs::path &)> make;
    // mtools shows a surrogate pair as two '_' though it is how long names store characters
    // beyond U+FFFF; fsck.fat and 7-Zip judge those names.
    bool mtoolsReadsNames = true;
};

inline void PrintTo(const TreeShape &shape, std::ostream *out)
{
    *out << shape.name;
}

// Every shape the engine's tests build: long and unicode names, deep and crowded folders, empty
// ones, large files, names that look alike, a tree merged into the template's own folder.
const std::vector<TreeShape> &treeShapes();

// What the blank template holds before anything is copied in, in the form of hostTree().
const std::set<std::string> &templateTree();

} // namespace fattest
