#include "NameIndex.h"

#include <algorithm>

namespace fat {

void NameIndex::add(std::uint64_t hash, std::uint32_t ref)
{
    if ((used + 1) * 2 > slots.size())
        grow();
    place(Slot{hash, ref});
    ++used;
}

void NameIndex::place(const Slot &slot)
{
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots[i].ref != empty)
        i = (i + 1) & mask;
    slots[i] = slot;
}

// Owners number their names in the order they add them, so placing the old slots again in the
// order of their numbers keeps the first added first along each probe.
void NameIndex::grow()
{
    std::vector<Slot> old;
    old.reserve(used);
    for (const Slot &slot : slots) {
        if (slot.ref != empty)
            old.push_back(slot);
    }
    std::sort(old.begin(), old.end(), [](const Slot &a, const Slot &b) { return a.ref < b.ref; });
    slots.assign(std::max<std::size_t>(16, slots.size() * 2), Slot{});
    for (const Slot &slot : old)
        place(slot);
}

} // namespace fat
