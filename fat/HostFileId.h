#pragma once

#include <sys/types.h>

namespace fat {

// Identity of a file on the host, so a copy can recognise the image it is writing.
struct HostFileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const HostFileId &other) const { return device == other.device && inode == other.inode; }
};

} // namespace fat
