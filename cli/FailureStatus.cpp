/*
 * Turns a caught exception into an exit status: the exception overload asks fat::kindOf for the
 * kind and passes it to the overload that switches on it, so both agree.
 */
#include "FailureStatus.h"

#include "Commands.h"

namespace cli {

int failureStatus(std::optional<fat::ErrorKind> kind)
{
    if (!kind)
        return Failure;
    // No default: a new kind gets its status here before it builds.
    switch (*kind) {
    case fat::ErrorKind::NotFound:
    case fat::ErrorKind::Exists:
    case fat::ErrorKind::NameRefused:
    case fat::ErrorKind::NoSpace:
    case fat::ErrorKind::NotAVolume:
    case fat::ErrorKind::DamagedVolume:
    case fat::ErrorKind::WrongType:
    case fat::ErrorKind::TooLarge:
    case fat::ErrorKind::Unsupported:
    case fat::ErrorKind::HostIo:
    case fat::ErrorKind::BadSetting:
    case fat::ErrorKind::DamagedTable:
        return Failure;
    case fat::ErrorKind::BadUsage:
        return BadUsage;
    }
    // Reached only by a value outside the enumerators listed above.
    return Failure;
}

int failureStatus(const std::exception &failure)
{
    return failureStatus(fat::kindOf(failure));
}

} // namespace cli
