#include "DiskIds.h"

#include <cstdlib>
#include <random>

namespace disk {
namespace {

std::uint64_t fnv1a(const std::string &text, std::uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// splitmix64's finaliser: spreads every input bit over the whole output.
std::uint64_t mixed(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::string randomSeed()
{
    std::random_device device;
    std::string seed;
    for (int i = 0; i < 4; ++i)
        seed += std::to_string(device()) + ".";
    return seed;
}

} // namespace

DiskIds DiskIds::fromEnvironment(const std::string &givenSeed)
{
    if (!givenSeed.empty())
        return DiskIds("seed:" + givenSeed);
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch)
        return DiskIds(std::string("epoch:") + epoch);
    return DiskIds("random:" + randomSeed());
}

Guid DiskIds::derived(const std::string &purpose) const
{
    // The seed's length goes in first, so no seed and purpose pair reads as another.
    const std::string key = std::to_string(seed.size()) + ":" + seed + "/" + purpose;
    const std::uint64_t first = mixed(fnv1a(key, 0xCBF29CE484222325ULL));
    const std::uint64_t second = mixed(fnv1a(key, first));
    Guid guid;
    for (std::size_t i = 0; i < 8; ++i) {
        guid.bytes[i] = static_cast<std::uint8_t>(first >> (8 * i));
        guid.bytes[8 + i] = static_cast<std::uint8_t>(second >> (8 * i));
    }
    // A version 4 (random) GUID of the standard variant, as every tool makes them.
    guid.bytes[7] = static_cast<std::uint8_t>((guid.bytes[7] & 0x0F) | 0x40);
    guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
    return guid;
}

Guid DiskIds::diskGuid() const
{
    return derived("disk");
}

Guid DiskIds::partitionGuid(unsigned number, const Guid &type) const
{
    return derived("partition " + std::to_string(number) + " " + type.text());
}

namespace {

// Zero means "none" to some systems, as a signature and as a volume id.
std::uint32_t nonZero32(const Guid &guid)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(guid.bytes[i]) << (8 * i);
    return value == 0 ? 1 : value;
}

} // namespace

std::uint32_t DiskIds::mbrSignature() const
{
    return nonZero32(derived("mbr signature"));
}

std::uint32_t DiskIds::volumeId(unsigned number) const
{
    return nonZero32(derived("volume id " + std::to_string(number)));
}

} // namespace disk
