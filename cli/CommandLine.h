#pragma once

#include "Commands.h"

#include <vector>

namespace cli {

// Every command of the program, in the order its help lists them.
const std::vector<CommandDeclaration> &commandDeclarations();

// The whole command line, the program's name first: --help, --version (which shows `version`),
// or one command with its options and arguments, run. Returns the exit status; bad usage is said
// on standard error, with the help of the command it concerns.
int runCommandLine(int argc, char **argv, const std::string &version);

} // namespace cli
