#pragma once

#include "Guid.h"

#include <cstdint>
#include <string>

namespace disk {

// The identifiers a disk image carries (disk GUID, partition GUIDs, MBR signature, the volume ids
// of the FAT volumes it builds), derived from
// a seed by a keyed hash of what each one names, so the same seed and layout give the same bytes.
class DiskIds
{
public:
    // The seed as given (--seed), else SOURCE_DATE_EPOCH's text, else random bytes.
    static DiskIds fromEnvironment(const std::string &givenSeed);
    explicit DiskIds(std::string seedText) : seed(std::move(seedText)) {}

    Guid diskGuid() const;
    // The n-th partition (from 1) of the given type.
    Guid partitionGuid(unsigned number, const Guid &type) const;
    std::uint32_t mbrSignature() const;
    // The FAT volume id of the n-th partition (from 1).
    std::uint32_t volumeId(unsigned number) const;

private:
    Guid derived(const std::string &purpose) const;
    std::string seed;
};

} // namespace disk
