#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace fat {

// What went wrong, for callers and tests to branch on; the sentence is for people.
enum class ErrorKind {
    NotFound,        // no entry at the path or name given
    Exists,          // the name is taken in its directory
    NameRefused,     // a FAT directory cannot hold the name, or no short name is left for it
    NoSpace,         // too few free clusters, or the directory is full
    NotAVolume,      // the file holds no FAT volume that can be opened
    DamagedVolume,   // the volume's own structures contradict themselves or run past its file
    WrongType,       // a file where a directory is wanted, a folder where a file is, and so on
    TooLarge,        // past a limit: a file of 4 GiB, a directory nested deeper than listings go
    Unsupported,     // writing to a read-only or closed volume
    HostIo,          // the host's file system refused or failed
    BadSetting,      // a setting from the environment, or a value given for one, cannot be used
    DamagedTable,    // a partition table or firmware header that cannot be trusted
    BadUsage,        // an option, argument or partition SPEC the command cannot use (exit status 2)
};

// Every failure of the engine and the tree copy: a kind, and a reason a person can read.
class Error : public std::runtime_error
{
public:
    Error(ErrorKind kind, const std::string &sentence)
        : runtime_error(sentence)
        , errorKind(kind)
    {
    }

    ErrorKind kind() const { return errorKind; }

private:
    ErrorKind errorKind;
};

// The copy met a name that is already in the volume (names compare without regard to case).
class DestinationExistsError : public Error
{
public:
    explicit DestinationExistsError(std::string destinationPath)
        : Error(ErrorKind::Exists, destinationPath + " already exists in the volume")
        , path(std::move(destinationPath))
    {
    }

    // Path inside the volume, e.g. "./docs/Readme.txt".
    const std::string &destination() const { return path; }

private:
    std::string path;
};

// The kind of a failure caught as any exception; nothing when it carries none.
inline std::optional<ErrorKind> kindOf(const std::exception &failure)
{
    if (const auto *error = dynamic_cast<const Error *>(&failure))
        return error->kind();
    return std::nullopt;
}

// Throws `failure` again told by `reason`, a sentence that names things the way the user did,
// keeping its kind when it has one.
[[noreturn]] inline void rethrowTold(const std::exception &failure, const std::string &reason)
{
    if (const std::optional<ErrorKind> kind = kindOf(failure))
        throw Error(*kind, reason);
    throw std::runtime_error(reason);
}

} // namespace fat
