// `bin` and `img`: the window's two build commands, run in this thread with the same builders.
#include "Commands.h"
#include "SubcommandParser.h"

#include "ImageThread.h"

namespace cli {
namespace {

const QString defaultBin = QStringLiteral("./fat16_image.bin");
const QString defaultImg = QStringLiteral("./fat16_image.img");
const QString defaultAddress = QStringLiteral("0x08200000");

// Runs one builder; the log-pane lines go to standard output, a failure to standard error.
template <typename Build>
int runBuilder(ImageThread &worker, Build build)
{
    QObject::connect(&worker, &ImageThread::textEdit, &worker, &printOut, Qt::DirectConnection);
    try {
        return build() ? Success : Failure;
    } catch (const std::exception &e) {
        printError(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
    return Failure;
}

} // namespace

int runBin(const QStringList &arguments)
{
    SubcommandParser command(QStringLiteral("bin"), QStringLiteral("Builds the FAT16 volume image of FOLDER."));
    QCommandLineParser &parser = command.parser();
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder whose tree goes into the volume."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The volume image to write (default %1).").arg(defaultBin),
                                    QStringLiteral("FILE"), defaultBin);
    parser.addOption(output);
    if (const auto status = command.parse(arguments, 1))
        return *status;

    ImageThread worker;
    worker.setOutputFiles(parser.value(output), QString());
    const QString folder = parser.positionalArguments().at(0);
    return runBuilder(worker, [&] {
        const ImageThread::VolumeBuild volume = worker.buildVolumeImage(folder);
        return volume.path && volume.complete;
    });
}

int runImg(const QStringList &arguments)
{
    SubcommandParser command(QStringLiteral("img"),
                             QStringLiteral("Builds the volume image of FOLDER and the firmware image around it."));
    QCommandLineParser &parser = command.parser();
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder whose tree goes into the volume."));
    const QCommandLineOption address(QStringLiteral("addr"),
                                     QStringLiteral("Flash address, 0x0800E000 to 0x08FFFFFF (default %1).").arg(defaultAddress),
                                     QStringLiteral("ADDR"), defaultAddress);
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The firmware image to write (default %1).").arg(defaultImg),
                                    QStringLiteral("FILE"), defaultImg);
    const QCommandLineOption bin(QStringLiteral("bin"),
                                 QStringLiteral("The volume image to write on the way (default %1).").arg(defaultBin),
                                 QStringLiteral("FILE"), defaultBin);
    parser.addOptions({address, output, bin});
    if (const auto status = command.parse(arguments, 1))
        return *status;

    ImageThread worker;
    worker.setOutputFiles(parser.value(bin), parser.value(output));
    const QString folder = parser.positionalArguments().at(0);
    return runBuilder(worker, [&] { return worker.buildFirmwareImage(folder, parser.value(address)); });
}

} // namespace cli
