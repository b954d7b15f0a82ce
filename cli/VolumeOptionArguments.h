#pragma once

#include "OptionValues.h"
#include "VolumeOptions.h"

#include <map>
#include <string>
#include <vector>

namespace cli {

// The volume options as the user gave them, each read on its own; volumeOptionsFrom checks them
// against each other.
struct GivenVolumeOptions
{
    imaging::VolumeOptions options;
    // The text of every key given, as given, for the refusals that quote it.
    std::map<std::string, std::string> texts;

    bool has(const std::string &key) const { return texts.count(key) != 0; }
    std::string text(const std::string &key) const { return has(key) ? texts.at(key) : std::string(); }
};

// One of the options that choose how a volume starts: --KEY of `bin` and `img`, and KEY= in the
// SPEC of a folder partition of `disk` when `folderPartitionKey`. `read` throws bad usage saying
// why, without the key's name.
struct VolumeOptionKey
{
    std::string key;
    std::string valueName;
    std::string description;
    bool folderPartitionKey;
    void (*read)(const std::string &text, imaging::VolumeOptions &options);
};

// Every volume option, in the order the help shows them.
const std::vector<VolumeOptionKey> &volumeOptionKeys();
// The key named `key`, or nullptr.
const VolumeOptionKey *findVolumeOptionKey(const std::string &key);

// `text` for `key`, read into `given`. Throws bad usage that names the key as `spelling` does.
void readVolumeOption(const VolumeOptionKey &key, const std::string &text, GivenVolumeOptions &given,
                      Spelling spelling);

// Every key as an option --KEY of `command`, read into `given` as the command line is parsed.
void addVolumeOptions(CLI::App &command, GivenVolumeOptions &given);

// What the volume goes into: a volume image of any size, or a firmware image, whose header counts
// its volume's bytes in 32 bits.
enum class VolumeOutput { VolumeImage, FirmwareImage };

// The options given, checked as far as they can be before the folder is read: a size the width,
// the sector size or the output cannot have, free space no volume has, keys that cannot go
// together. Throws bad usage, naming the keys as `spelling` does.
imaging::VolumeOptions volumeOptionsFrom(const GivenVolumeOptions &given, VolumeOutput output, Spelling spelling);

} // namespace cli
