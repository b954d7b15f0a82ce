#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

// The commands of tarnwick-cli. A command declares its options and arguments on its own
// subcommand, and hands back what runs it once the command line is parsed; that returns the
// process's exit status: 0 success, 1 failure, 2 bad usage. Paths are taken byte for byte, as
// the shell passed them.
namespace cli {

enum ExitStatus { Success = 0, Failure = 1, BadUsage = 2 };

using CommandRun = std::function<int()>;

// One command: its name, its row in the program's help, and what declares it.
struct CommandDeclaration
{
    std::string name;
    std::string synopsis;   // "bin FOLDER [options]"
    std::string summary;
    CommandRun (*declare)(CLI::App &command);
};

CommandRun declareBin(CLI::App &command);
CommandRun declareImg(CLI::App &command);
CommandRun declareInfo(CLI::App &command);
CommandRun declareLs(CLI::App &command);
CommandRun declareExtract(CLI::App &command);
CommandRun declareDisk(CLI::App &command);

// Standard output carries the same lines the window shows in its log pane.
void printOut(const std::string &line);
// Standard error carries failures and usage errors.
void printError(const std::string &line);
// The program's own help, of several lines, to standard output or standard error. Lines given to
// the two above are one line each: a line feed in a name shows as U+FFFD there.
void printOutText(const std::string &text);
void printErrorText(const std::string &text);

} // namespace cli
