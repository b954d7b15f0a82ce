#pragma once

#include "ByteSource.h"
#include "FileDescriptor.h"
#include "HostFileId.h"
#include "HostStatus.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace trees {

// The host side of the tree copy: entries' paths and the files whose bytes go into the volume
// (the folders' listings are HostTree's).
namespace host {

// The path of the entry `name` of `folder`, as the tree copy, its check and its reader build it
// alike (the reader's files are found by this text): one allocation, where `folder + "/" + name`
// makes two and copies the folder twice, for every entry of a tree.
std::string childPath(const std::string &folder, const std::string &name);

// A regular host file opened for reading. It is opened without blocking and checked to be a
// regular file before a byte is read, so a FIFO that replaced it meanwhile cannot hang the copy.
class FileSource : public fat::ByteSource
{
public:
    explicit FileSource(const std::string &path);   // throws Error
    // The file, when it can be opened and is a regular file now; nothing otherwise, and the
    // caller looks at the path to say why.
    static std::optional<FileSource> openIfRegular(const std::string &path);
    FileSource(FileSource &&) = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::uint64_t size() const override { return fileSize; }
    std::size_t read(std::uint8_t *buffer, std::size_t length) override;
    std::string description() const override { return filePath; }
    int fileDescriptor() const override { return fd.get(); }
    fat::HostFileId id() const { return fileStatus.id; }
    const HostStatus &status() const { return fileStatus; }

private:
    FileSource(const std::string &path, fat::FileDescriptor descriptor, const struct stat &status);

    std::string filePath;
    fat::FileDescriptor fd;
    std::uint64_t fileSize = 0;
    HostStatus fileStatus;
};

} // namespace host
} // namespace trees
