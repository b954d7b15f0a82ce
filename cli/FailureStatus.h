#pragma once

#include "Error.h"

#include <exception>
#include <optional>

namespace cli {

// The exit status a failure ends the process with, by its kind: every kind is something that
// cannot be done (1), as is a failure without a kind; bad usage (2) is found before any work.
int failureStatus(std::optional<fat::ErrorKind> kind);
int failureStatus(const std::exception &failure);

} // namespace cli
