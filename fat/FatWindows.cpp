#include "FatWindows.h"

#include "Error.h"
#include "ImageFile.h"

#include <algorithm>
#include <string>

namespace fat {

FatWindows::FatWindows(const ImageFile &imageFile, ImageFile *writableImage, std::vector<std::uint64_t> copies,
                       std::uint64_t bytes, std::size_t sector)
    : image(imageFile)
    , writable(writableImage)
    , copyOffsets(std::move(copies))
    , tableBytes(bytes)
    , sectorBytes(sector)
    , slotCapacity(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, windowBytes + windowBytes / 2)))
{
}

// Windows of windowBytes, the last one taking in a remainder of up to half a window: every read
// of a window is then large enough to go straight from the file, never through the image's
// read-ahead, so a sweep reads each byte of the table once and none past it.
std::size_t FatWindows::windowCount() const
{
    const std::uint64_t whole = tableBytes / windowBytes, rest = tableBytes % windowBytes;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, whole + (rest > windowBytes / 2 ? 1 : 0)));
}

std::size_t FatWindows::windowOf(std::uint64_t offset) const
{
    return static_cast<std::size_t>(std::min<std::uint64_t>(offset / windowBytes, windowCount() - 1));
}

std::size_t FatWindows::windowLength(std::size_t window) const
{
    if (window + 1 < windowCount())
        return windowBytes;
    return static_cast<std::size_t>(tableBytes - windowStart(window));
}

std::uint64_t FatWindows::windowEnd(std::uint64_t offset) const
{
    const std::size_t window = windowOf(offset);
    return windowStart(window) + windowLength(window);
}

void FatWindows::select(std::uint64_t offset)
{
    if (offset >= tableBytes)
        throw Error(ErrorKind::DamagedVolume, "byte " + std::to_string(offset) + " of a FAT of "
                    + std::to_string(tableBytes) + " bytes was asked for");
    const std::size_t window = windowOf(offset);
    const auto held = std::find_if(slots.begin(), slots.end(), [&](const Slot &slot) { return slot.window == window; });
    Slot *slot = held != slots.end() ? &*held : nullptr;
    if (slot == nullptr) {
        slot = &emptySlot();
        slot->window = noWindow;   // until the read below has filled it
        image.read(copyOffsets.front() + windowStart(window), slot->bytes.get(), windowLength(window));
        slot->window = window;
        slot->changed = false;
    }
    slot->lastUse = ++clock;
    current = slot;
    currentStart = windowStart(window);
    currentLength = windowLength(window);
}

// The window used longest ago makes room, written out first if it changed. A table that cannot
// write keeps its changed windows and grows instead.
FatWindows::Slot &FatWindows::emptySlot()
{
    currentLength = 0;   // whatever was selected may be about to hold another window
    if (slots.size() < windowsHeld)
        return slots.emplace_back(slotCapacity);
    Slot *oldest = nullptr;
    for (Slot &slot : slots) {
        if ((!slot.changed || writable != nullptr) && (oldest == nullptr || slot.lastUse < oldest->lastUse))
            oldest = &slot;
    }
    if (oldest == nullptr)
        return slots.emplace_back(slotCapacity);
    if (oldest->changed)
        writeOut(*writable, *oldest);
    oldest->changed = false;
    return *oldest;
}

void FatWindows::writeOut(ImageFile &target, Slot &slot) const
{
    const std::size_t from = slot.changedFrom / sectorBytes * sectorBytes;
    const std::size_t to = std::min(windowLength(slot.window), (slot.changedTo + sectorBytes - 1) / sectorBytes * sectorBytes);
    for (const std::uint64_t copy : copyOffsets)
        target.write(copy + windowStart(slot.window) + from, slot.bytes.get() + from, to - from);
}

void FatWindows::rewriteAll()
{
    wholeTable = true;
    anyChanged = true;
}

void FatWindows::writeBack(ImageFile &target)
{
    if (!anyChanged)
        return;
    std::vector<Slot *> changed;
    for (Slot &slot : slots) {
        if (slot.changed)
            changed.push_back(&slot);
    }
    // In the order of the table, so the writes are the same from one build to the next.
    std::sort(changed.begin(), changed.end(), [](const Slot *a, const Slot *b) { return a->window < b->window; });
    for (Slot *slot : changed) {
        writeOut(target, *slot);
        slot->changed = false;
    }
    if (wholeTable)
        copyFirstToOthers(target);
    anyChanged = false;
    wholeTable = false;
}

// The first copy now holds every change; the others take it window by window, from memory where
// the window is held.
void FatWindows::copyFirstToOthers(ImageFile &target)
{
    std::vector<std::uint8_t> piece;
    for (std::size_t window = 0; window < windowCount(); ++window) {
        const auto held = std::find_if(slots.begin(), slots.end(), [&](const Slot &slot) { return slot.window == window; });
        const std::uint8_t *bytes = nullptr;
        if (held != slots.end()) {
            bytes = held->bytes.get();
        } else {
            piece.resize(windowLength(window));
            noteBytesHeldBriefly(piece.capacity());
            target.read(copyOffsets.front() + windowStart(window), piece.data(), piece.size());
            bytes = piece.data();
        }
        for (std::size_t copy = 1; copy < copyOffsets.size(); ++copy)
            target.write(copyOffsets[copy] + windowStart(window), bytes, windowLength(window));
    }
}

} // namespace fat
