#pragma once

#include <string>

namespace imaging::output {

// Whether the file system holding the open file `fd` writes a file's data to the disk before a
// rename of it over an existing file takes effect, so that a crash can leave the old file or the
// new one but never a new name over data that did not arrive. ext4 with a journal does so for
// every rename over an existing file, unless mounted with noauto_da_alloc or data=writeback;
// elsewhere the caller has to force the data to the disk itself. False when it cannot be told.
bool renameOverKeepsDataOrder(int fd);

// The same rule on ext4's own account of a mounted file system: its options, one a line (as in
// /proc/fs/ext4/NAME/options), and its journal thread (/sys/fs/ext4/NAME/journal_task: a process
// id, or "<none>" for a file system without a journal).
bool ext4KeepsRenameOrder(const std::string &options, const std::string &journalTask);

} // namespace imaging::output
