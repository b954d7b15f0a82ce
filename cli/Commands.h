#pragma once

#include <string>

// The subcommands of tarnwick-cli. Each takes its own arguments, its name first (as argv[0]),
// and returns the process's exit status: 0 success, 1 failure, 2 bad usage. Paths are taken
// byte for byte, as the shell passed them.
namespace cli {

enum ExitStatus { Success = 0, Failure = 1, BadUsage = 2 };

int runBin(int argc, char **argv);
int runImg(int argc, char **argv);
int runInfo(int argc, char **argv);
int runLs(int argc, char **argv);
int runExtract(int argc, char **argv);
int runDisk(int argc, char **argv);

// Standard output carries the same lines the window shows in its log pane.
void printOut(const std::string &line);
// Standard error carries failures and usage errors.
void printError(const std::string &line);
// The program's own help, of several lines, to standard output or standard error. Lines given to
// the two above are one line each: a line feed in a name shows as U+FFFD there.
void printOutText(const std::string &text);
void printErrorText(const std::string &text);

} // namespace cli
