// tarnwick-cli: the window's builders and scan for build pipelines, without a window or a worker.
#include "Commands.h"

#include "ConsoleLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <map>

namespace {

const char *const overview =
    "Builds FAT16 volume images and firmware images from a folder, and inspects images.\n\n"
    "Commands:\n"
    "  bin FOLDER [-o FILE]                          the volume image (default ./fat16_image.bin)\n"
    "  img FOLDER [--addr ADDR] [-o FILE] [--bin FILE] the volume and the firmware image\n"
    "  info FILE                                     a firmware header and its checksums, or a volume's shape\n"
    "  ls IMAGE                                      the tree inside a volume image\n\n"
    "Run 'tarnwick-cli COMMAND --help' for a command's options.";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    console::divertToStandardError();

    const std::map<QString, std::function<int(const QStringList &)>> commands{
        {QStringLiteral("bin"), cli::runBin},
        {QStringLiteral("img"), cli::runImg},
        {QStringLiteral("info"), cli::runInfo},
        {QStringLiteral("ls"), cli::runLs},
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(overview));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("bin, img, info or ls."));
    // Options after the command belong to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(QCoreApplication::arguments())) {
        cli::printError(QStringLiteral("Error: ") + parser.errorText());
        return cli::BadUsage;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        cli::printOut(QStringLiteral("tarnwick-cli ") + QCoreApplication::applicationVersion());
        return cli::Success;
    }
    const QStringList rest = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("help")) && rest.isEmpty()) {
        cli::printOut(parser.helpText());
        return cli::Success;
    }
    if (rest.isEmpty()) {
        cli::printError(QStringLiteral("Error: no command given"));
        cli::printError(parser.helpText());
        return cli::BadUsage;
    }
    const auto command = commands.find(rest.first());
    if (command == commands.end()) {
        cli::printError(QStringLiteral("Error: unknown command \"%1\"").arg(rest.first()));
        cli::printError(parser.helpText());
        return cli::BadUsage;
    }
    return command->second(rest);
}
