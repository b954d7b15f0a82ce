#pragma once

#include "Commands.h"

#include <QCommandLineParser>

#include <optional>

namespace cli {

// A QCommandLineParser for one subcommand: --help on it prints the subcommand's own usage,
// and a wrong argument count or unknown option is reported as bad usage.
class SubcommandParser
{
public:
    SubcommandParser(const QString &name, const QString &description);

    QCommandLineParser &parser() { return commandParser; }
    // Parses `arguments` (the subcommand's name first). Returns an exit status when the process
    // should end now (help shown or bad usage); nothing when the command should run.
    std::optional<int> parse(const QStringList &arguments, int positionalCount);

private:
    QString name;
    QCommandLineParser commandParser;
};

} // namespace cli
