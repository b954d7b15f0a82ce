/*
 * Reads option texts into values and declares options on a CLI11 command. The readers throw
 * BadUsage with only the reason; addReadOption wraps the reader it is given and puts the option's
 * name and text in front of that reason, so readers need not know which option they serve.
 */
#include "OptionValues.h"

#include "Error.h"

#include <algorithm>
#include <cctype>

namespace cli {
namespace {

// The power of 1024 a size's last letter stands for, 0 for none.
unsigned sizeShift(char last)
{
    switch (std::toupper(static_cast<unsigned char>(last))) {
    case 'K': return 10;
    case 'M': return 20;
    case 'G': return 30;
    case 'T': return 40;
    default: return 0;
    }
}

// A value as a refusal shows it: quoted when it is empty, or holds a space or anything beyond
// ASCII, where its ends would otherwise be hard to see.
std::string shown(const std::string &text)
{
    // Taken as unsigned char so that bytes of 0x80 and above compare as large values, not negative
    // ones.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c > ' ' && c < 0x7F;
    });
    return plain ? text : "\"" + text + "\"";
}

} // namespace

void refuseUsage(const std::string &sentence)
{
    throw fat::Error(fat::ErrorKind::BadUsage, sentence);
}

std::uint64_t readNumber(const std::string &text, std::uint64_t largest)
{
    if (text.empty())
        refuseUsage("a number is needed");
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            refuseUsage("not a number");
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value is never built past the limit. With 999 as the
        // largest, 99 followed by 9 passes, as (999 - 9) / 10 is 99; 100 followed by any digit is
        // refused.
        if (value > (largest - digit) / 10)
            refuseUsage("too large");
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t readBytes(const std::string &text)
{
    // Empty text has no last letter to look at; it goes on to readNumber, which refuses it, as it
    // does a lone "K".
    const unsigned shift = text.empty() ? 0 : sizeShift(text.back());
    const std::string digits = shift == 0 ? text : text.substr(0, text.size() - 1);
    // The limit is shifted down first so that shifting the result up loses no bits: "4K" reads 4
    // and gives 4096.
    return readNumber(digits, ~std::uint64_t{0} >> shift) << shift;
}

std::uint32_t readOneOf(const std::string &text, const std::vector<std::uint32_t> &allowed, const std::string &why)
{
    // Compares text, not numbers, so "0512" does not pass for 512.
    for (const std::uint32_t value : allowed)
        if (text == std::to_string(value))
            return value;
    refuseUsage(why);
}

std::string spelled(Spelling spelling, const std::string &key)
{
    return spelling == Spelling::CommandLine ? "--" + key : key + "=";
}

std::string spelled(Spelling spelling, const std::string &key, const std::string &text)
{
    return spelling == Spelling::CommandLine ? "--" + key + " " + shown(text) : key + "=" + shown(text);
}

CLI::Option *addReadOption(CLI::App &command, const std::string &names, const std::string &valueName,
                           const std::string &description, std::function<void(const std::string &)> read)
{
    CLI::Option *option = command.add_option(names)->description(description);
    // The option must have a long name: at(0) throws without one.
    const std::string key = option->get_lnames().at(0);
    // Runs during parsing, after this function has returned, so the name and the reader are
    // captured by copy.
    option->each([key, read](const std::string &text) {
        try {
            read(text);
        } catch (const fat::Error &e) {
            refuseUsage(spelled(Spelling::CommandLine, key, text) + ": " + e.what());
        }
    });
    return option->type_name(valueName)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option *addSwitch(CLI::App &command, const std::string &names, const std::string &description, bool &given)
{
    return command.add_flag(names, given, description);
}

CLI::Option *addArgument(CLI::App &command, const std::string &name, const std::string &description,
                         std::string &value)
{
    return command.add_option(name, value, description)->required();
}

} // namespace cli
