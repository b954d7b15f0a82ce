#pragma once

#include "CommandOptions.h"
#include "VolumeOptions.h"

#include <stdexcept>
#include <vector>

namespace cli {

// A value the user gave that the option cannot take: bad usage (exit 2), said in one sentence.
class BadOptionValue : public std::runtime_error
{
public:
    using runtime_error::runtime_error;
};

// The options of `bin` and `img` that choose how the volume starts: formatted to a size, width,
// cluster size, label and id, or copied from the user's own blank volume.
std::vector<OptionSpec> volumeOptionSpecs();

// What the volume goes into: a volume image of any size, or a firmware image, whose header counts
// its volume's bytes in 32 bits.
enum class VolumeOutput { VolumeImage, FirmwareImage };

// The options as given, checked as far as they can be before the folder is read: a size the
// width or the output cannot have, free space no volume has. Throws BadOptionValue.
imaging::VolumeOptions volumeOptionsFrom(const CommandOptions &command, VolumeOutput output);

// "512M" -> 536870912: a number of bytes with K, M, G or T for powers of 1024. Throws BadOptionValue.
std::uint64_t parseSize(const std::string &option, const std::string &text);

} // namespace cli
