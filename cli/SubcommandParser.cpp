/*
 * Parses one subcommand's arguments with Qt's parser, using parse rather than process so that
 * errors come back as an exit status instead of ending the program.
 */
#include "SubcommandParser.h"

#include <QCoreApplication>

namespace cli {

SubcommandParser::SubcommandParser(const QString &name, const QString &description)
    : name(name)
{
    commandParser.setApplicationDescription(description);
    commandParser.addHelpOption();
}

std::optional<int> SubcommandParser::parse(const QStringList &arguments, int positionalCount)
{
    // Qt takes the first element as the program's name, so the subcommand's name is replaced by
    // "program subcommand".
    const QStringList withProgram = QStringList{QCoreApplication::applicationName() + QLatin1Char(' ') + name}
        + arguments.mid(1);
    if (!commandParser.parse(withProgram)) {
        printError(QStringLiteral("Error: ") + commandParser.errorText());
        printError(commandParser.helpText());
        return BadUsage;
    }
    // Help comes before the count check, or --help without arguments would be refused.
    if (commandParser.isSet(QStringLiteral("help"))) {
        printOut(commandParser.helpText());
        return Success;
    }
    if (commandParser.positionalArguments().size() != positionalCount) {
        printError(QStringLiteral("Error: %1 takes %2 argument(s)").arg(name).arg(positionalCount));
        printError(commandParser.helpText());
        return BadUsage;
    }
    return std::nullopt;
}

} // namespace cli
