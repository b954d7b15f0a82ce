/*
 * Turns a subcommand's list of option specs into the tables getopt_long wants, reads the command
 * line against them, and lays out the help from the same list. The constructor stores the defaults
 * and parse() then records what was given, so the accessors speak for the user's input only once
 * parse() has returned nothing. Help and bad usage end parse() early with an exit status, the
 * first printed to standard output and the second to standard error.
 */
#include "CommandOptions.h"

#include "ConsoleLine.h"

#include <algorithm>
#include <utility>

namespace cli {
namespace {

// Lies above any char, so a long-only option's id cannot clash with a short option's letter. Such
// an option gets helpId + 1 + its index: the third in the list is 1003.
constexpr int helpId = 1000;

// With 'o', "output" and "FILE" the label is "-o, --output <FILE>"; a switch without a short name
// is just "--name".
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
    // getopt leaves the letter in optopt for an unknown short option, which matters in a cluster
    // such as -xyz, and 0 for an unknown long one.
    if (shortName)
        return std::string(1, static_cast<char>(shortName));
    // For "--colour=red" start is 2 and '=' is at 8, which gives the six characters "colour".
    // Without '=' the count is larger than what is left, and substr stops at the end.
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

std::string wrapped(const std::string &text, std::size_t indent)
{
    // A line feed in the text is a break its writer chose: each part is wrapped on its own.
    const std::size_t lineFeed = text.find('\n');
    // The part before the first line feed has none left, so only the rest can recurse again. The
    // rest begins after its own `indent` spaces, which the inner call counts as used.
    if (lineFeed != std::string::npos)
        return wrapped(text.substr(0, lineFeed), indent) + "\n" + std::string(indent, ' ')
            + wrapped(text.substr(lineFeed + 1), indent);
    std::string result;
    // Equal to `indent` means no word stands on this line yet; both tests below rely on that.
    std::size_t lineLength = indent;
    std::size_t start = 0;
    while (start < text.size()) {
        // After the last word find() gives npos, which min() cuts to the text's size; start then
        // passes the end and the loop stops. Two spaces in a row give an empty word, so runs of
        // spaces shrink to one.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        // At length 75 a word of 4 makes 75 + 1 + 4 = 80 and stays; a word of 5 breaks. A line
        // without a word is not broken, so an overlong word leaves no blank line before it.
        if (lineLength > indent && lineLength + 1 + word.size() > helpWidth) {
            result += "\n" + std::string(indent, ' ');
            lineLength = indent;
        } else if (lineLength > indent) {
            result += ' ';
            ++lineLength;
        }
        result += word;
        lineLength += word.size();
    }
    return result;
}

std::string helpRows(const std::vector<std::pair<std::string, std::string>> &rows, std::size_t nameWidth)
{
    for (const auto &row : rows)
        nameWidth = std::max(nameWidth, row.first.size());
    // Two spaces before the name and two after the padding: a width of 10 puts descriptions at
    // column 14, where their continuation lines start too.
    const std::size_t column = 2 + nameWidth + 2;
    std::string text;
    for (const auto &row : rows)
        text += "  " + row.first + std::string(nameWidth - row.first.size() + 2, ' ') + wrapped(row.second, column)
            + "\n";
    return text;
}

CommandOptions::CommandOptions(std::string commandName, std::string summary, std::vector<OptionSpec> optionList,
                               std::vector<std::pair<std::string, std::string>> argumentList)
    : name(std::move(commandName))
    , description(std::move(summary))
    , options(std::move(optionList))
    , argumentHelp(std::move(argumentList))
{
    // Gives each declared option an entry, so value() throws only for a name that is not in the
    // list.
    for (const OptionSpec &o : this->options)
        values[o.longName] = o.defaultValue;
}

std::string CommandOptions::helpText() const
{
    std::string usage = "Usage: tarnwick-cli " + name + " [options]";
    for (const auto &argument : argumentHelp)
        usage += " " + argument.first;
    std::vector<std::pair<std::string, std::string>> optionRows{{"-h, --help", "Displays help on commandline options."}};
    for (const OptionSpec &o : options)
        optionRows.emplace_back(optionLabel(o), o.description);
    // One column for both tables, as the help has always been laid out.
    std::size_t nameWidth = 0;
    for (const auto &rows : {optionRows, argumentHelp})
        for (const auto &row : rows)
            nameWidth = std::max(nameWidth, row.first.size());
    std::string text = wrapped(usage, 4) + "\n" + wrapped(description) + "\n\nOptions:\n" + helpRows(optionRows, nameWidth)
        + "\nArguments:\n" + helpRows(argumentHelp, nameWidth);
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
    // The leading colon makes getopt return ':' for a missing value instead of '?', which keeps
    // the two refusals below apart.
    std::string shortOptions = ":h";
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionSpec &o = options[i];
        // The loop that records options computes the id in the same way; change both together.
        const int id = o.shortName ? o.shortName : helpId + 1 + static_cast<int>(i);
        longOptions.push_back({o.longName, o.valueName ? required_argument : no_argument, nullptr, id});
        if (o.shortName)
            shortOptions += std::string(1, o.shortName) + (o.valueName ? ":" : "");
    }
    // getopt_long has no length argument and stops at this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Silences getopt's own messages, since badUsage() prints them.
    opterr = 0;
    optind = 0; // starts getopt afresh, past argv[0]
    for (;;) {
        int longIndex = -1;
        const int id = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
        if (id == -1)
            break;
        // Help wins once it is reached, before the argument count is checked; a bad option earlier
        // on the line is still refused first.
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
                if (o.valueName) {
                    // A repeated option keeps its last value here, while everyValue keeps them all
                    // in order.
                    values[o.longName] = optarg;
                    everyValue[o.longName].push_back(optarg);
                }
            }
        }
    }
    // By default GNU getopt_long has moved the non-option arguments to the end by now, so those
    // typed between options are included.
    arguments.assign(argv + optind, argv + argc);
    if (arguments.size() != argumentHelp.size())
        return badUsage(name + " takes " + std::to_string(argumentHelp.size()) + " argument(s)");
    return std::nullopt;
}

} // namespace cli
