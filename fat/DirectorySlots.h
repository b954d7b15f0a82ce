#pragma once

#include "FatTime.h"
#include "Utf.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fat {

// The 11 bytes of an 8.3 name as stored: base and extension padded with blanks, no dot.
using ShortName = std::array<std::uint8_t, 11>;

// Encoding and decoding of 32-byte directory slots: short entries and long-name pieces.
// (Not "slots": Qt defines that word as a macro, and Qt files include the engine.)
namespace dirslots {

std::uint8_t checksum(const ShortName &name);

// "NAME.EXT" as shown to a person, honouring the lower-case flags of byte 12; bytes above 0x7F
// are read in code page 437.
Utf16 displayShortName(const std::uint8_t *slot);

ShortName shortNameOf(const std::uint8_t *slot);
std::uint32_t firstCluster(const std::uint8_t *slot);

struct ShortEntry
{
    ShortName name {};
    std::uint8_t attributes = 0;
    std::uint32_t firstCluster = 0;
    std::uint32_t size = 0;
    FatTimestamp stamp;   // used for creation, last write and last access
};

void writeShortEntry(std::uint8_t *slot, const ShortEntry &entry);
void setFirstCluster(std::uint8_t *slot, std::uint32_t cluster);

// Number of long-name pieces a name takes.
std::size_t longNamePieceCount(const Utf16 &name);
// Writes the pieces into consecutive slots, last piece first, as they stand before their short entry.
void writeLongNamePieces(std::uint8_t *firstSlot, const Utf16 &name, std::uint8_t checksum);

// Gathers long-name pieces while a directory is read in slot order and hands the name over
// only when every piece was there, in order, with the checksum of the short entry that follows.
class LongNameCollector
{
public:
    void addPiece(const std::uint8_t *slot);
    void reset();
    // The long name for this short entry, or empty when the pieces do not belong to it.
    Utf16 takeFor(const ShortName &name);

private:
    std::vector<char16_t> units;
    std::uint8_t expectedSequence = 0;
    std::uint8_t sum = 0;
    bool collecting = false;
};

} // namespace dirslots
} // namespace fat
