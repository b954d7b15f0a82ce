// `ls`: the lines the window's scan writes to its log pane, for a script to read.
#include "Commands.h"
#include "CommandOptions.h"

#include "ImageScan.h"

namespace cli {

int runLs(int argc, char **argv)
{
    CommandOptions command("ls", "Lists the tree inside a FAT volume image.", {},
                           {{"IMAGE", "The volume image to list."}});
    if (const auto status = command.parse(argc, argv))
        return *status;
    std::string failure;
    const ImageScan scan([&failure](const std::string &line) {
        printOut(line);
        failure = line;
    });
    if (scan.scan_image(command.positional().at(0)) == ImageScan::Outcome::Listed)
        return Success;
    // The last line is the refusal or the report of what could not be read.
    printError(failure);
    return Failure;
}

} // namespace cli
