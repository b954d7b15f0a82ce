#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reading the text given for an option into the value it stands for. A reader throws
// fat::Error(BadUsage) with a sentence saying why the text cannot be used; whoever took the text
// from the user puts the option's name and the text in front of it.
namespace cli {

[[noreturn]] void refuseUsage(const std::string &sentence);

// "512M" -> 536870912: a number of bytes with K, M, G or T for powers of 1024.
std::uint64_t readBytes(const std::string &text);
// A number of decimal digits only, at most `largest`.
std::uint64_t readNumber(const std::string &text, std::uint64_t largest);
// The number `text` spells when it is one of `allowed` (as written, "4K" is not 4096); `why` otherwise.
std::uint32_t readOneOf(const std::string &text, const std::vector<std::uint32_t> &allowed, const std::string &why);

// How a refusal names the option it refuses: "--fat 13" on a command line, "fat=13" in a
// partition's SPEC.
enum class Spelling { CommandLine, SpecKey };
std::string spelled(Spelling spelling, const std::string &key);
std::string spelled(Spelling spelling, const std::string &key, const std::string &text);

// Declares the option `names` ("-o,--output") with a value named `valueName` in the help, given
// to `read` as the command line is parsed. A value `read` refuses is bad usage, said as
// "--output TEXT: why". Given twice, the last one counts.
CLI::Option *addReadOption(CLI::App &command, const std::string &names, const std::string &valueName,
                           const std::string &description, std::function<void(const std::string &)> read);

// A switch, such as --verbose.
CLI::Option *addSwitch(CLI::App &command, const std::string &names, const std::string &description, bool &given);

// An argument the command needs, in the order declared.
CLI::Option *addArgument(CLI::App &command, const std::string &name, const std::string &description,
                         std::string &value);

} // namespace cli
