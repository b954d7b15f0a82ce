#pragma once

#include "FileDescriptor.h"

#include <string>

namespace trees {

// The host folder an extract writes into: new, or empty, so the volume's tree never mixes with
// another. Refused before anything is read when it holds something; created only when the
// extract is ready to write.
class TargetFolder
{
public:
    // Throws fat::Error when `path` exists and is not an empty folder.
    explicit TargetFolder(std::string path);
    TargetFolder(const TargetFolder &) = delete;
    TargetFolder &operator=(const TargetFolder &) = delete;

    // Creates the folder when it is missing (not its parents), opens it and checks again that it
    // is empty; the descriptor stays open until destruction. Throws fat::Error.
    int open();
    const std::string &path() const { return folderPath; }

    // Opens the folder `name` that the extract has just made in the folder `parentFd`, and never
    // through a link put in its place meanwhile, which could lead anywhere on the host. Returns
    // the descriptor, or -1 with errno set.
    static int openMadeFolder(int parentFd, const std::string &name);

private:
    void requireEmpty(int folderFd) const;

    std::string folderPath;
    fat::FileDescriptor fd;
};

} // namespace trees
