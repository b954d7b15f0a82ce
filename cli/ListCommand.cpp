// `ls`: the lines the window's scan writes to its log pane, for a script to read.
#include "Commands.h"
#include "SubcommandParser.h"

#include "ImageScan.h"

namespace cli {

int runLs(const QStringList &arguments)
{
    SubcommandParser command(QStringLiteral("ls"), QStringLiteral("Lists the tree inside a FAT volume image."));
    command.parser().addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("The volume image to list."));
    if (const auto status = command.parse(arguments, 1))
        return *status;
    const ImageScan scan(&printOut);
    return scan.scan_image(command.parser().positionalArguments().at(0)) == ImageScan::Outcome::Listed ? Success
                                                                                                         : Failure;
}

} // namespace cli
