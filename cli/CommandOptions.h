#pragma once

#include "Commands.h"

#include <getopt.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// One option of a subcommand, as its help shows it.
struct OptionSpec
{
    char shortName;          // 0 when it has none
    const char *longName;
    const char *valueName;   // nullptr for a switch
    std::string description;
    std::string defaultValue;
};

// The arguments of one subcommand, read with getopt_long: --help prints the subcommand's usage,
// and an unknown option, a missing value or a wrong argument count is bad usage.
class CommandOptions
{
public:
    CommandOptions(std::string name, std::string description, std::vector<OptionSpec> options,
                   std::vector<std::pair<std::string, std::string>> arguments);

    // Returns an exit status when the process should end now (help shown or bad usage),
    // nothing when the command should run.
    std::optional<int> parse(int argc, char **argv);

    // The value given for `longName`, or its default.
    const std::string &value(const std::string &longName) const { return values.at(longName); }
    bool isSet(const std::string &longName) const { return given.count(longName) != 0; }
    // Every value given for an option that may be repeated, in the order given.
    std::vector<std::string> valuesGiven(const std::string &longName) const
    {
        const auto found = everyValue.find(longName);
        return found == everyValue.end() ? std::vector<std::string>() : found->second;
    }
    const std::vector<std::string> &positional() const { return arguments; }

    std::string helpText() const;
    // Text the help ends with, such as examples.
    void setEpilogue(std::string text) { epilogue = std::move(text); }

private:
    int badUsage(const std::string &reason) const;

    std::string name;
    std::string description;
    std::vector<OptionSpec> options;
    std::vector<std::pair<std::string, std::string>> argumentHelp;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> given;
    std::map<std::string, std::vector<std::string>> everyValue;
    std::vector<std::string> arguments;
    std::string epilogue;
};

// The option getopt_long did not know, as the user typed it without its dashes or value:
// `shortName` is getopt's optopt, `argument` the argument it stopped at.
std::string unknownOptionName(int shortName, const std::string &argument);

// Every help text fits a terminal this many characters wide.
constexpr std::size_t helpWidth = 80;

// `text` broken at spaces into lines that fit `helpWidth` when each line after the first starts
// with `indent` spaces (the first follows whatever stands before it on its line). A word too long
// for a line keeps a line of its own; a line feed in `text` always breaks the line.
std::string wrapped(const std::string &text, std::size_t indent = 0);

// The help table's rows: names padded to one column at least `nameWidth` wide, as every help of
// the program shows them, with each description wrapped under its own column.
std::string helpRows(const std::vector<std::pair<std::string, std::string>> &rows, std::size_t nameWidth = 0);

} // namespace cli
