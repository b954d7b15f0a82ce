#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fat {

// Finds a directory's records by a hash of one of their names, holding only the hash and a
// number the owner gives each name, never a copy of the name: a crowded folder indexes thousands
// of long names, and copies of them (and of their case-folded forms) cost more than the rest of
// adding an entry, once when made and again when freed. The owner tells, for a number, whether
// its name is the one asked for. Of several names that match, the one added first is found.
class NameIndex
{
public:
    void add(std::uint64_t hash, std::uint32_t ref);
    std::uint64_t heldBytes() const { return slots.capacity() * sizeof(Slot); }

    template <class Matches>
    std::optional<std::uint32_t> find(std::uint64_t hash, Matches matches) const
    {
        if (slots.empty())
            return std::nullopt;
        // Linear probing, nothing ever removed: names of one hash lie along the probe in the order
        // they were added, so the first that matches is the first added.
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = slots[i];
            if (slot.ref == empty)
                return std::nullopt;
            if (slot.hash == hash && matches(slot.ref))
                return slot.ref;
        }
    }

private:
    static constexpr std::uint32_t empty = 0xFFFFFFFFu;

    struct Slot
    {
        std::uint64_t hash = 0;
        std::uint32_t ref = empty;
    };

    void place(const Slot &slot);
    void grow();

    std::vector<Slot> slots;   // a power of two long, at most half in use
    std::size_t used = 0;
};

} // namespace fat
