#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Every help text fits a terminal this many characters wide.
constexpr std::size_t helpWidth = 80;

// `text` broken at spaces into lines that fit `helpWidth` when each line after the first starts
// with `indent` spaces (the first follows whatever stands before it on its line). A word too long
// for a line keeps a line of its own; a line feed in `text` always breaks the line.
std::string wrapped(const std::string &text, std::size_t indent = 0);

// The help table's rows: names padded to one column at least `nameWidth` wide, as every help of
// the program shows them, with each description wrapped under its own column.
std::string helpRows(const std::vector<std::pair<std::string, std::string>> &rows, std::size_t nameWidth = 0);

// How every --help of the program is laid out: a command's usage line, its description, its
// options ("-o, --output <FILE>"), its arguments and its footer, within `helpWidth` columns. The
// program's own help, which lists the commands, is whatever `overview` gives.
class HelpLayout : public CLI::Formatter
{
public:
    explicit HelpLayout(std::function<std::string()> overviewText) : overview(std::move(overviewText)) {}

    std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override;

private:
    std::function<std::string()> overview;
};

} // namespace cli
