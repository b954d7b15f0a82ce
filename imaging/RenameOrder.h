#pragma once

#include <string>

namespace output {

// Whether the file system holding the open file `fd` writes a file's data to the disk before a
// rename of it over an existing file takes effect, so that a crash can leave the old file or the
// new one but never a new name over data that did not arrive. ext4 does so for every rename over
// an existing file unless mounted with noauto_da_alloc or data=writeback; elsewhere the caller
// has to force the data to the disk itself. False when it cannot be told.
bool renameOverKeepsDataOrder(int fd);

// The same rule read from a mount table in the format of /proc/self/mountinfo, for the file
// system on device `major`:`minor`.
bool mountKeepsRenameOrder(const std::string &mountinfo, unsigned major, unsigned minor);

} // namespace output
