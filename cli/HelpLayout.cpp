/*
 * Builds the help text that CLI11 asks for through make_help. A subcommand's options and arguments
 * are gathered as rows, the widest name over both tables sets one column, and helpRows pads the
 * names and has wrapped break each description beneath that column. Widths are counted in bytes.
 */
#include "HelpLayout.h"

#include <algorithm>

namespace cli {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// "-o, --output <FILE>", or "--verbose" for a switch, which has no value to name.
std::string optionLabel(const CLI::Option &option)
{
    std::vector<std::string> names;
    for (const std::string &name : option.get_snames())
        names.push_back("-" + name);
    for (const std::string &name : option.get_lnames())
        names.push_back("--" + name);
    std::string label;
    for (const std::string &name : names)
        label += (label.empty() ? "" : ", ") + name;
    if (!option.get_type_name().empty())
        label += " <" + option.get_type_name() + ">";
    return label;
}

std::size_t widestName(const std::vector<const Rows *> &tables)
{
    std::size_t width = 0;
    for (const Rows *rows : tables)
        for (const auto &row : *rows)
            width = std::max(width, row.first.size());
    return width;
}

} // namespace

std::string wrapped(const std::string &text, std::size_t indent)
{
    // A line feed in the text is a break its writer chose: each part is wrapped on its own.
    const std::size_t lineFeed = text.find('\n');
    // The recursion handles one line feed at a time. The part after it starts behind its own
    // indent, so both parts count their width from the same column.
    if (lineFeed != std::string::npos)
        return wrapped(text.substr(0, lineFeed), indent) + "\n" + std::string(indent, ' ')
            + wrapped(text.substr(lineFeed + 1), indent);
    std::string result;
    std::size_t lineLength = indent;
    std::size_t start = 0;
    while (start < text.size()) {
        // After the last word find gives npos, which min clamps to the text's size; start then
        // passes the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        // The first test keeps a word too long for any line from causing an empty line before it.
        // The 1 is the joining space: at length 70 a word of 9 still fits in 80, one of 10 moves
        // down.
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
    // Raised to the widest name here, so the unsigned subtraction that pads each row below cannot
    // wrap around.
    nameWidth = std::max(nameWidth, widestName({&rows}));
    // Two spaces stand before the name and two after: with names 10 wide, descriptions start after
    // 14 characters.
    const std::size_t column = 2 + nameWidth + 2;
    std::string text;
    for (const auto &row : rows)
        text += "  " + row.first + std::string(nameWidth - row.first.size() + 2, ' ') + wrapped(row.second, column)
            + "\n";
    return text;
}

std::string HelpLayout::make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const
{
    // Only the program itself has no parent; subcommands go on to the layout below.
    if (!app->get_parent())
        return overview();
    std::string usage = "Usage: tarnwick-cli " + app->get_name() + " [options]";
    Rows options, arguments;
    for (const CLI::Option *option : app->get_options()) {
        if (option->nonpositional()) {
            options.emplace_back(optionLabel(*option), option->get_description());
        } else {
            usage += " " + option->get_name();
            arguments.emplace_back(option->get_name(), option->get_description());
        }
    }
    // One column for both tables, as the help has always been laid out.
    const std::size_t nameWidth = widestName({&options, &arguments});
    std::string text = wrapped(usage, 4) + "\n" + wrapped(app->get_description()) + "\n\nOptions:\n"
        + helpRows(options, nameWidth) + "\nArguments:\n" + helpRows(arguments, nameWidth);
    if (!app->get_footer().empty())
        text += "\n" + app->get_footer() + "\n";
    return text;
}

} // namespace cli
