/*
 * Reads and writes the FAT32 information sector as two 32-bit figures guarded by three signatures.
 * A sector is taken apart only when all three match. A new one is built from zeros plus
 * signatures, and its figures go in through the same routine that updates an existing sector.
 */
#include "FsInfo.h"

#include "OnDisk.h"

namespace fat {

namespace {

using ondisk::get32;
using ondisk::put32;

// The structure fills the first 512 bytes of its sector, whatever the sector size.
constexpr std::size_t structureBytes = 512;
constexpr std::size_t leadSignatureAt = 0;
constexpr std::size_t structSignatureAt = 484;
constexpr std::size_t freeCountAt = 488;
constexpr std::size_t nextFreeAt = 492;
constexpr std::size_t trailSignatureAt = 508;
constexpr std::uint32_t leadSignature = 0x41615252;
constexpr std::uint32_t structSignature = 0x61417272;
constexpr std::uint32_t trailSignature = 0xAA550000;

} // namespace

std::optional<FsInfo> FsInfo::parse(const std::vector<std::uint8_t> &sector)
{
    // The size test comes first because the last signature ends at byte 511: a shorter buffer
    // gives nothing and is not read past its end.
    if (sector.size() < structureBytes || get32(&sector[leadSignatureAt]) != leadSignature
        || get32(&sector[structSignatureAt]) != structSignature || get32(&sector[trailSignatureAt]) != trailSignature)
        return std::nullopt;
    FsInfo info;
    info.freeCount = get32(&sector[freeCountAt]);
    info.nextFree = get32(&sector[nextFreeAt]);
    return info;
}

std::vector<std::uint8_t> FsInfo::sector(std::uint32_t sectorSize) const
{
    std::vector<std::uint8_t> bytes(sectorSize, 0);
    put32(&bytes[leadSignatureAt], leadSignature);
    put32(&bytes[structSignatureAt], structSignature);
    put32(&bytes[trailSignatureAt], trailSignature);
    storeFiguresIn(bytes);
    return bytes;
}

// Checks neither size nor signatures: the caller must bring at least 496 bytes.
void FsInfo::storeFiguresIn(std::vector<std::uint8_t> &sector) const
{
    put32(&sector[freeCountAt], freeCount);
    put32(&sector[nextFreeAt], nextFree);
}

} // namespace fat
