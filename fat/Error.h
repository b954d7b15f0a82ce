#pragma once

#include <stdexcept>
#include <string>

namespace fat {

// Every failure of the engine and the tree copy: the message is a reason a person can read.
class Error : public std::runtime_error
{
public:
    using runtime_error::runtime_error;
};

// The copy met a name that is already in the volume (names compare without regard to case).
class DestinationExistsError : public Error
{
public:
    explicit DestinationExistsError(std::string destinationPath)
        : Error(destinationPath + " already exists in the volume")
        , path(std::move(destinationPath))
    {
    }

    // Path inside the volume, e.g. "./docs/Readme.txt".
    const std::string &destination() const { return path; }

private:
    std::string path;
};

} // namespace fat
