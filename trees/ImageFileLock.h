#pragma once

#include "FileDescriptor.h"

#include <string>

namespace trees {

// An image file is open for one user at a time: a build holds its volume image exclusively from
// the template write until the command ends, and a scan holds the file shared while it lists it.
// The lock is advisory (flock), so it also keeps a build and a scan in two processes apart.
class ImageFileLock
{
public:
    enum class Mode { Exclusive, Shared };

    // Tries to take the lock without waiting; isHeld() tells whether it was taken. The file must
    // exist; a file that cannot be opened is not locked (isHeld() is false, reason() says why).
    ImageFileLock(const std::string &path, Mode mode);
    ImageFileLock(const ImageFileLock &) = delete;
    ImageFileLock &operator=(const ImageFileLock &) = delete;

    bool isHeld() const { return fd.isOpen(); }
    // True when the lock was refused because another build or scan holds the file.
    bool inUse() const { return busy; }
    // Why the lock was not taken; empty when it is held.
    const std::string &reason() const { return failure; }

private:
    fat::FileDescriptor fd;   // closing the last descriptor releases the flock
    bool busy = false;
    std::string failure;
};

} // namespace trees
