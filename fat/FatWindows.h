#pragma once

#include "HeldBytes.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace fat {

class ImageFile;

// The bytes of a FAT of any size, read from the image a window at a time and held in a few
// windows at most: a volume of terabytes costs the memory of a volume of megabytes. A changed
// window goes to every copy of the FAT when it leaves memory, and at writeBack().
class FatWindows
{
public:
    static constexpr std::size_t windowBytes = 256 * 1024;
    static constexpr std::size_t windowsHeld = 8;

    // A table of `tableBytes` whose copies start at `copyOffsets` in `image`, written a whole
    // sector of `sectorBytes` at a time. Changed windows leave memory early only when `writable`
    // (the same image) is given; else they stay until writeBack().
    FatWindows(const ImageFile &image, ImageFile *writable, std::vector<std::uint64_t> copyOffsets,
               std::uint64_t tableBytes, std::size_t sectorBytes);

    std::uint64_t size() const { return tableBytes; }

    // The byte at `offset` and those after it to the end of its window (windowEnd()), valid
    // until the next call. A 2- or 4-byte entry at a multiple of its size never crosses a window.
    const std::uint8_t *at(std::uint64_t offset)
    {
        if (offset - currentStart >= currentLength)
            select(offset);
        return current->bytes.get() + (offset - currentStart);
    }
    // The same, for the `length` bytes at `offset`, about to be changed.
    std::uint8_t *changeAt(std::uint64_t offset, std::size_t length)
    {
        if (offset - currentStart >= currentLength)
            select(offset);
        const std::size_t from = static_cast<std::size_t>(offset - currentStart);
        if (!current->changed) {
            current->changed = true;
            current->changedFrom = from;
            current->changedTo = from + length;
        } else {
            current->changedFrom = std::min(current->changedFrom, from);
            current->changedTo = std::max(current->changedTo, from + length);
        }
        anyChanged = true;
        return current->bytes.get() + from;
    }
    // Where the window holding `offset` ends: sweeps go a window at a time.
    std::uint64_t windowEnd(std::uint64_t offset) const;

    bool isChanged() const { return anyChanged; }
    // The copies differed when the volume was opened: the next writeBack() writes all of the table.
    void rewriteAll();
    // Writes the changed windows to every copy (the whole table after rewriteAll()), so the
    // copies end identical. Untouched windows are not rewritten: an empty volume stays sparse.
    void writeBack(ImageFile &image);

private:
    static constexpr std::size_t noWindow = ~std::size_t{0};

    struct Slot
    {
        explicit Slot(std::size_t capacity)
            : bytes(new std::uint8_t[capacity])
            , held(capacity)
        {
        }
        std::unique_ptr<std::uint8_t[]> bytes;
        HeldBytes held;
        std::size_t window = noWindow;
        std::uint64_t lastUse = 0;
        bool changed = false;
        // Changed bytes lie within [changedFrom, changedTo) of the window: only their sectors
        // are written, so the rest stays a hole in a new image.
        std::size_t changedFrom = 0;
        std::size_t changedTo = 0;
    };

    std::size_t windowCount() const;
    std::size_t windowOf(std::uint64_t offset) const;
    std::uint64_t windowStart(std::size_t window) const { return std::uint64_t{window} * windowBytes; }
    std::size_t windowLength(std::size_t window) const;
    void select(std::uint64_t offset);
    Slot &emptySlot();
    void writeOut(ImageFile &image, Slot &slot) const;
    void copyFirstToOthers(ImageFile &image);

    const ImageFile &image;
    ImageFile *writable;
    std::vector<std::uint64_t> copyOffsets;
    std::uint64_t tableBytes;
    std::size_t sectorBytes;
    std::size_t slotCapacity;
    std::deque<Slot> slots;   // a deque: adding a slot moves none of the others
    Slot *current = nullptr;
    std::uint64_t currentStart = 0;
    std::size_t currentLength = 0;   // 0: no window selected
    std::uint64_t clock = 0;
    bool anyChanged = false;
    bool wholeTable = false;
};

} // namespace fat
