// Arbitrary bytes as a firmware image: the header decoder must give back the very bytes it read,
// and `tarnwick-cli info` must describe the file or refuse it, whatever it holds.
#include "MemoryImage.h"

#include "Commands.h"
#include "FirmwareHeader.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkHeaderDecoder(const QByteArray &bytes)
{
    const std::optional<FirmwareHeader> header = FirmwareHeader::parse(bytes);
    if (bytes.size() < FirmwareHeader::size) {
        if (header)
            std::abort();   // a header out of fewer than 64 bytes
        return;
    }
    if (!header || header->toBytes() != bytes.left(FirmwareHeader::size)
        || header->checkedBytes() != bytes.left(FirmwareHeader::checkedSize))
        std::abort();   // the decoder and the encoder disagree about a field
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzing::MemoryImage image;
    checkHeaderDecoder(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    image.assign(data, size);
    cli::runInfo({QStringLiteral("info"), QString::fromStdString(image.path())});
    return 0;
}
