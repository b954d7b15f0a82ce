#include "CommandOptions.h"

#include "ConsoleLine.h"

#include <algorithm>
#include <utility>

namespace cli {
namespace {

constexpr int helpId = 1000;

std::string optionLabel(const OptionSpec &o)
{
    std::string label = o.shortName ? std::string("-") + o.shortName + ", --" + o.longName
                                    : std::string("--") + o.longName;
    if (o.valueName)
        label += std::string(" <") + o.valueName + ">";
    return label;
}

} // namespace

std::string unknownOptionName(int shortName, const std::string &argument)
{
    if (shortName)
        return std::string(1, static_cast<char>(shortName));
    const std::size_t start = argument.find_first_not_of('-');
    return start == std::string::npos ? argument : argument.substr(start, argument.find('=') - start);
}

void printOut(const std::string &line)
{
    console::writeLine(stdout, line);
}

void printError(const std::string &line)
{
    console::writeLine(stderr, line);
}

void printOutText(const std::string &text)
{
    console::writeText(stdout, text);
}

void printErrorText(const std::string &text)
{
    console::writeText(stderr, text);
}

namespace {

constexpr std::size_t helpColumns = 80;

// Splits `text` at blanks into lines of at most `width` characters (a longer word stands alone).
std::vector<std::string> wrapped(const std::string &text, std::size_t width)
{
    std::vector<std::string> lines{""};
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string helpRows(const std::vector<std::pair<std::string, std::string>> &rows, std::size_t labelWidth)
{
    std::size_t width = labelWidth;
    for (const auto &row : rows)
        width = std::max(width, row.first.size());
    // Descriptions wrap under themselves, so the help reads in an 80-column terminal.
    const std::size_t indent = 2 + width + 2;
    const std::size_t room = helpColumns > indent + 20 ? helpColumns - indent : 20;
    std::string text;
    for (const auto &row : rows) {
        const std::vector<std::string> lines = wrapped(row.second, room);
        text += "  " + row.first + std::string(width - row.first.size() + 2, ' ') + lines.front() + "\n";
        for (std::size_t i = 1; i < lines.size(); ++i)
            text += std::string(indent, ' ') + lines[i] + "\n";
    }
    return text;
}

CommandOptions::CommandOptions(std::string commandName, std::string summary, std::vector<OptionSpec> optionList,
                               std::vector<std::pair<std::string, std::string>> argumentList)
    : name(std::move(commandName))
    , description(std::move(summary))
    , options(std::move(optionList))
    , argumentHelp(std::move(argumentList))
{
    for (const OptionSpec &o : this->options)
        values[o.longName] = o.defaultValue;
}

std::string CommandOptions::helpText() const
{
    std::string usage = "Usage: tarnwick-cli " + name + " [options]";
    for (const auto &argument : argumentHelp)
        usage += " " + argument.first;
    std::vector<std::pair<std::string, std::string>> rows{{"-h, --help", "Displays help on commandline options."}};
    for (const OptionSpec &o : options)
        rows.emplace_back(optionLabel(o), o.description);
    // One column for both tables, as the help has always been laid out.
    std::size_t width = 0;
    for (const auto &row : rows)
        width = std::max(width, row.first.size());
    for (const auto &row : argumentHelp)
        width = std::max(width, row.first.size());
    std::string text = usage + "\n" + description + "\n\nOptions:\n" + helpRows(rows, width) + "\nArguments:\n"
        + helpRows(argumentHelp, width);
    if (!epilogue.empty())
        text += "\n" + epilogue + "\n";
    return text;
}

int CommandOptions::badUsage(const std::string &reason) const
{
    printError(console::errorLine(reason));
    printErrorText(helpText());
    return BadUsage;
}

std::optional<int> CommandOptions::parse(int argc, char **argv)
{
    std::vector<option> longOptions{{"help", no_argument, nullptr, helpId}};
    std::string shortOptions = ":h";
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionSpec &o = options[i];
        const int id = o.shortName ? o.shortName : helpId + 1 + static_cast<int>(i);
        longOptions.push_back({o.longName, o.valueName ? required_argument : no_argument, nullptr, id});
        if (o.shortName)
            shortOptions += std::string(1, o.shortName) + (o.valueName ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    optind = 0; // starts getopt afresh, past argv[0]
    for (;;) {
        int longIndex = -1;
        const int id = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
        if (id == -1)
            break;
        if (id == 'h' || id == helpId) {
            printOutText(helpText());
            return Success;
        }
        if (id == '?')
            return badUsage("Unknown option '" + unknownOptionName(optopt, argv[optind - 1]) + "'.");
        if (id == ':')
            return badUsage("Missing value after '" + std::string(argv[optind - 1]) + "'.");
        for (std::size_t i = 0; i < options.size(); ++i) {
            const OptionSpec &o = options[i];
            if (id == (o.shortName ? o.shortName : helpId + 1 + static_cast<int>(i))) {
                given[o.longName] = true;
                if (o.valueName)
                    values[o.longName] = optarg;
            }
        }
    }
    arguments.assign(argv + optind, argv + argc);
    if (arguments.size() != argumentHelp.size())
        return badUsage(name + " takes " + std::to_string(argumentHelp.size()) + " argument(s)");
    return std::nullopt;
}

} // namespace cli
