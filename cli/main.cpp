// tarnwick-cli: the window's builders and scan for build pipelines, without a window or a worker.
#include "Commands.h"
#include "CommandOptions.h"

#include "ConsoleLine.h"
#include "LocalTimeZone.h"
#include "VolumeImageBuilder.h"

#include <getopt.h>

#include <csignal>
#include <map>

namespace {

std::string helpText()
{
    return std::string("Usage: tarnwick-cli [options] command\n")
        + cli::wrapped("Builds FAT16 volume images and firmware images from a folder, and inspects and extracts "
                       "images.")
        + "\n\nCommands:\n"
        + cli::helpRows({{"bin FOLDER [options]", "the volume image (default " + imaging::VolumeImageBuilder::binDisplayName + ")"},
                         {"img FOLDER [options]", "the volume image and the firmware image around it"},
                         {"info FILE", "a firmware header and its checksums, or a volume's shape"},
                         {"ls IMAGE", "the tree inside a volume or firmware image"},
                         {"extract IMAGE DIR [options]", "every folder and file of an image, into DIR"},
                         {"disk -o IMAGE --table gpt|mbr --part SPEC ...", "a partitioned disk image of FAT volumes "
                                                                           "from folders, files and empty partitions"}})
        + "\nRun 'tarnwick-cli COMMAND --help' for a command's options.\n\nEnvironment:\n"
        + cli::helpRows({{"SOURCE_DATE_EPOCH", "seconds since 1970: no date in the volume is later, and dates are "
                                               "in UTC, so builds of one tree are identical whenever and wherever "
                                               "they run"}})
        + "\nOptions:\n"
        + cli::helpRows({{"-h, --help", "Displays help on commandline options."},
                         {"-v, --version", "Displays version information."}})
        + "\nArguments:\n" + cli::helpRows({{"command", "bin, img, info, ls, extract or disk."}});
}

int badUsage(const std::string &reason)
{
    cli::printError(console::errorLine(reason));
    cli::printErrorText(helpText());
    return cli::BadUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    // A write beyond `ulimit -f` then fails with "File too large" and takes the usual error path
    // (old image kept) instead of killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    console::divertToStandardError();
    pinLocalTimeZone();

    const std::map<std::string, int (*)(int, char **)> commands{
        {"bin", cli::runBin}, {"img", cli::runImg}, {"info", cli::runInfo}, {"ls", cli::runLs},
        {"extract", cli::runExtract}, {"disk", cli::runDisk}};

    // "+": options after the command belong to the command.
    const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'v'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;
    bool help = false;
    for (int id; (id = getopt_long(argc, argv, "+hv", longOptions, nullptr)) != -1;) {
        if (id == 'v') {
            cli::printOut("tarnwick-cli " TARNWICK_VERSION);
            return cli::Success;
        }
        if (id != 'h')
            return badUsage("Unknown option '" + cli::unknownOptionName(optopt, argv[optind - 1]) + "'.");
        help = true;
    }
    if (optind == argc) {
        if (help) {
            cli::printOutText(helpText());
            return cli::Success;
        }
        return badUsage("no command given");
    }
    const auto command = commands.find(argv[optind]);
    if (command == commands.end())
        return badUsage(std::string("unknown command \"") + argv[optind] + "\"");
    return command->second(argc - optind, argv + optind);
}
