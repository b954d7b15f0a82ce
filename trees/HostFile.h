#pragma once

#include "ByteSource.h"
#include "FileDescriptor.h"
#include "HostFileId.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fat {

// The host side of the tree copy: folder listings and the files whose bytes go into the volume.
namespace host {

// The names in a folder (without "." and ".."), sorted bytewise so a copy visits them in the
// same order every time. Throws Error naming the folder when it cannot be read.
std::vector<std::string> sortedNames(const std::string &folder);

// A regular host file opened for reading. It is opened without blocking and checked to be a
// regular file before a byte is read, so a FIFO that replaced it meanwhile cannot hang the copy.
class FileSource : public ByteSource
{
public:
    explicit FileSource(const std::string &path);   // throws Error
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::uint64_t size() const override { return fileSize; }
    std::size_t read(std::uint8_t *buffer, std::size_t length) override;
    std::string description() const override { return filePath; }
    int fileDescriptor() const override { return fd.get(); }
    HostFileId id() const { return fileId; }
    const struct stat &status() const { return fileStatus; }

private:
    std::string filePath;
    FileDescriptor fd;
    std::uint64_t fileSize = 0;
    HostFileId fileId;
    struct stat fileStatus {};
};

} // namespace host
} // namespace fat
