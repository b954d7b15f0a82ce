/*
 * Picks the wording by container kind; the return after the switch covers a value outside the
 * three enumerators.
 */
#include "ImageRange.h"

namespace fat {

std::string ImageRange::containerName() const
{
    switch (container) {
    case Container::WholeFile:
        return "its file";
    case Container::Partition:
        return "its partition";
    case Container::FirmwarePayload:
        return "the firmware image's payload";
    }
    return "its range of the file";
}

} // namespace fat
