// Arbitrary bytes as a firmware image: the header decoder must give back the very bytes it read,
// and `tarnwick-cli info` must describe the file or refuse it, whatever it holds.
#include "MemoryImage.h"

#include "CommandLine.h"
#include "FirmwareHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkHeaderDecoder(const std::uint8_t *data, std::size_t size)
{
    if (size < imaging::FirmwareHeader::size)
        return;
    const imaging::FirmwareHeader header = imaging::FirmwareHeader::parse(data);
    if (std::memcmp(header.toBytes().data(), data, imaging::FirmwareHeader::size) != 0)
        std::abort(); // the decoder and the encoder disagree about a field
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzing::MemoryImage image;
    checkHeaderDecoder(data, size);
    image.assign(data, size);
    std::string program = "tarnwick-cli", command = "info";
    std::string path = image.path();
    char *argv[] = {program.data(), command.data(), path.data(), nullptr};
    cli::runCommandLine(3, argv, "fuzz");
    return 0;
}
