#pragma once

#include "Error.h"
#include "HostEntry.h"
#include "Volume.h"

#include <string>
#include <vector>

namespace trees {

namespace host {
class HostTree;
}

// One reason a host tree cannot go into a volume.
struct TreeProblem
{
    enum class Kind { NameTaken, CannotHold };
    Kind kind;
    // NameTaken: the destination inside the volume that another entry already has, e.g. "./d".
    std::string destination;
    // NameTaken: what the entry already there is, when the destination does not show it (such as
    // "it is the short name of System Volume Information"); empty otherwise.
    // CannotHold: the whole reason, naming the host entry.
    std::string reason;
    // The kind the copy itself would fail with: Exists for a name taken.
    fat::ErrorKind errorKind = fat::ErrorKind::Exists;
};

// Goes through the whole tree below `sourceFolder` as copyTree would copy it into `volume`,
// writing nothing, and returns every name the volume cannot take (case twins, entries already
// there, names FAT cannot hold, folders nested too deep, folders with more entries than a
// directory holds) and whether the whole tree fits the free space, in the order the copy would
// meet them. Entries the copy skips are passed over without a word: the copy reports them.
// Throws Error when the host tree cannot be read.
std::vector<TreeProblem> checkTree(const std::string &sourceFolder, fat::Volume &volume,
                                   const std::vector<HostFileToSkip> &alsoSkip = {});
// The same for a tree already read, which it reads no folder of again.
std::vector<TreeProblem> checkTree(const host::HostTree &tree, fat::Volume &volume,
                                   const std::vector<HostFileToSkip> &alsoSkip = {});

} // namespace trees
