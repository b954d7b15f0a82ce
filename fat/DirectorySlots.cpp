/*
 * Translates between the bytes of directory slots and names, cluster numbers and timestamps. Long
 * names are cut into pieces stored backwards before their short entry and tied to it by a checksum
 * of the short name; LongNameCollector undoes this as slots are fed to it in order, through
 * addPiece() for each piece and takeFor() at the short entry. The functions work on caller-owned
 * memory and expect whole slots there.
 */
#include "DirectorySlots.h"

#include "OnDisk.h"

namespace fat::dirslots {

namespace {

using namespace ondisk;

// Code page 437, bytes 0x80 to 0xFF, the code page DOS and most tools assume for short names.
const char16_t codePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Lower-casing covers A to Z alone; bytes from 0x80 up go through the table whatever the flag
// says.
char16_t oemCharacter(std::uint8_t byte, bool lowerCase)
{
    if (byte >= 0x80)
        return codePage437[byte - 0x80];
    if (lowerCase && byte >= 'A' && byte <= 'Z')
        return static_cast<char16_t>(byte + 0x20);
    return byte;
}

// Rounded up: 255 units at 13 a piece make 20 pieces.
constexpr std::size_t maxPieces = (longname::maxUnits + longname::unitsPerPiece - 1) / longname::unitsPerPiece;

} // namespace

// Rotates the sum right by one bit before adding each byte, wrapping at 8 bits, so the order of
// the bytes matters. After 'A' the sum is 0x41; rotated it is 0xA0, and adding 'B' (0x42) gives
// 0xE2.
std::uint8_t checksum(const ShortName &name)
{
    std::uint8_t sum = 0;
    for (std::uint8_t byte : name)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + byte);
    return sum;
}

// The bytes are kept raw, with no escape undone and no case flag applied, because the checksum is
// computed over the stored form.
ShortName shortNameOf(const std::uint8_t *slot)
{
    ShortName name;
    std::copy(slot + entry::name, slot + entry::name + entry::nameLength, name.begin());
    return name;
}

Utf16 displayShortName(const std::uint8_t *slot)
{
    const std::uint8_t flags = slot[entry::caseFlags];
    Utf16 text;
    std::size_t baseEnd = entry::baseLength;
    // Only trailing blanks are padding; a blank inside the name is kept.
    while (baseEnd > 0 && slot[baseEnd - 1] == ' ')
        --baseEnd;
    for (std::size_t i = 0; i < baseEnd; ++i) {
        std::uint8_t byte = slot[i];
        // A first byte equal to the deleted marker would make the entry look deleted, so such a
        // name is stored with an escape, undone here.
        if (i == 0 && byte == entry::escapedE5)
            byte = entry::deletedMarker;
        text += oemCharacter(byte, flags & entry::caseLowerBase);
    }
    std::size_t extensionEnd = entry::nameLength;
    while (extensionEnd > entry::baseLength && slot[extensionEnd - 1] == ' ')
        --extensionEnd;
    // No dot is added for a blank extension: "README" with none stays "README", not "README.".
    if (extensionEnd > entry::baseLength) {
        text += u'.';
        for (std::size_t i = entry::baseLength; i < extensionEnd; ++i)
            text += oemCharacter(slot[i], flags & entry::caseLowerExtension);
    }
    return text;
}

std::uint32_t firstCluster(const std::uint8_t *slot)
{
    // The number is split over two 16-bit fields: high 1 and low 2 give 0x00010002, or 65538.
    return (std::uint32_t{get16(slot + entry::clusterHigh)} << 16) | get16(slot + entry::clusterLow);
}

void setFirstCluster(std::uint8_t *slot, std::uint32_t cluster)
{
    put16(slot + entry::clusterHigh, static_cast<std::uint16_t>(cluster >> 16));
    put16(slot + entry::clusterLow, static_cast<std::uint16_t>(cluster));
}

void writeShortEntry(std::uint8_t *slot, const ShortEntry &e)
{
    // Clears the fields not set below, the case flags among them, so a name written here displays
    // in its stored case.
    std::fill(slot, slot + entry::size, 0);
    std::copy(e.name.begin(), e.name.end(), slot + entry::name);
    slot[entry::attributes] = e.attributes;
    slot[entry::createHundredths] = e.stamp.hundredths;
    put16(slot + entry::createTime, e.stamp.time);
    put16(slot + entry::createDate, e.stamp.date);
    put16(slot + entry::accessDate, e.stamp.date);
    put16(slot + entry::writeTime, e.stamp.time);
    put16(slot + entry::writeDate, e.stamp.date);
    setFirstCluster(slot, e.firstCluster);
    put32(slot + entry::fileSize, e.size);
}

// Rounds up, so 13 units take one piece and 14 take two; an empty name takes none.
std::size_t longNamePieceCount(const Utf16 &name)
{
    return (name.size() + longname::unitsPerPiece - 1) / longname::unitsPerPiece;
}

void writeLongNamePieces(std::uint8_t *firstSlot, const Utf16 &name, std::uint8_t sum)
{
    const std::size_t pieces = longNamePieceCount(name);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        // Piece 0, the start of the name, lands right before the short entry: of three pieces it
        // goes to the third slot.
        std::uint8_t *slot = firstSlot + (pieces - 1 - piece) * entry::size;
        std::fill(slot, slot + entry::size, 0);
        // Numbers count from 1 and the flag marks the piece with the end of the name, which is the
        // first one met on reading. Two pieces are thus stored as 0x42, then 0x01.
        slot[longname::sequence] = static_cast<std::uint8_t>(
            (piece + 1) | (piece + 1 == pieces ? longname::lastPieceFlag : 0));
        slot[entry::attributes] = attribute::longName;
        slot[longname::checksum] = sum;
        for (std::size_t k = 0; k < longname::unitsPerPiece; ++k) {
            // A name of 15 units puts units 13 and 14 in its second piece, then the terminator at
            // 15 and padding from 16 to 25.
            const std::size_t index = piece * longname::unitsPerPiece + k;
            // One terminator after the last unit, unless the name fills its last piece exactly.
            const std::uint16_t unit = index < name.size() ? name[index]
                : index == name.size()                     ? 0x0000
                                                           : longname::padding;
            put16(slot + longname::unitOffsets[k], unit);
        }
    }
}

// The checksum and expected number can stay stale, since neither is looked at until a new last
// piece sets `collecting` and both of them again.
void LongNameCollector::reset()
{
    collecting = false;
    units.clear();
}

void LongNameCollector::addPiece(const std::uint8_t *slot)
{
    const std::uint8_t sequence = slot[longname::sequence];
    const std::uint8_t number = sequence & longname::sequenceMask;
    if (sequence & longname::lastPieceFlag) {
        // Checked before the number is used to size the buffer.
        if (number == 0 || number > maxPieces) {
            reset();
            return;
        }
        collecting = true;
        // The highest number comes first, so the full length is known at once and later pieces
        // fill in towards the front.
        units.assign(std::size_t{number} * longname::unitsPerPiece, 0);
        sum = slot[longname::checksum];
        expectedSequence = number;
    } else if (!collecting || number != expectedSequence || slot[longname::checksum] != sum) {
        reset();   // an orphaned or out-of-order piece: its name is not trusted
        return;
    }
    for (std::size_t k = 0; k < longname::unitsPerPiece; ++k)
        units[(number - 1) * longname::unitsPerPiece + k] = get16(slot + longname::unitOffsets[k]);
    expectedSequence = static_cast<std::uint8_t>(number - 1);
}

Utf16 LongNameCollector::takeFor(const ShortName &name)
{
    Utf16 longName;
    // The expected number reaches 0 once piece 1 has been read, so a set cut short gives no name.
    // The checksum catches pieces left before a short entry that was since replaced.
    if (collecting && expectedSequence == 0 && checksum(name) == sum) {
        for (char16_t unit : units) {
            // Drops the terminator and the padding after it; a name that fills its last piece has
            // neither and ends with the buffer.
            if (unit == 0)
                break;
            longName += unit;
        }
    }
    // Done whether or not the name matched, so one set of pieces serves at most one short entry.
    reset();
    return longName;
}

} // namespace fat::dirslots
