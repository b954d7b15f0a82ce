#pragma once

#include <unistd.h>

namespace fat {

// An open host file descriptor with one owner, closed on every way out. Every class that holds
// a descriptor holds it through this one, so none can leak it on an early throw.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : fd(descriptor)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            fd = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    bool isOpen() const { return fd >= 0; }
    int get() const { return fd; }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int handle = fd;
        fd = -1;
        return handle;
    }
    // Closes now; returns false with errno set when the system reports a failure, which for a
    // file just written can be a write that did not reach the disk.
    bool close() { return !isOpen() || ::close(release()) == 0; }

private:
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd = -1;
};

} // namespace fat
