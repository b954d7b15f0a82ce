// Volumes bounded by what holds them: a FAT volume in a disk's partition whose boot sector claims
// more than the partition is refused by info, ls and extract with both sizes, and its clusters in
// the next partition are never read as its own; a firmware payload is read no further than its
// header declares; the engine writes nothing outside its range, and writes a volume in place
// inside a disk.
#include "CraftedVolume.h"
#include "Crc32.h"
#include "FatTestSupport.h"
#include "FirmwareHeader.h"
#include "ImageFile.h"
#include "PartitionContent.h"
#include "Volume.h"
#include "VolumeLargerThanContainer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using namespace fattest;

constexpr std::uint64_t partitionBytes = 1024 * 1024;
constexpr std::uint64_t sectorBytes = 512;

ToolResult runCli(const std::string &arguments)
{
    return runTool("env -u SOURCE_DATE_EPOCH " + quoted(TARNWICK_CLI) + " " + arguments);
}

std::string q(const fs::path &path)
{
    return quoted(path.string());
}

void patch(const fs::path &file, std::uint64_t offset, const Bytes &bytes)
{
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

std::uint64_t readLe32(const fs::path &file, std::uint64_t offset)
{
    const Bytes all = readHostFile(file);
    return std::uint64_t{all.at(offset)} | std::uint64_t{all.at(offset + 1)} << 8
        | std::uint64_t{all.at(offset + 2)} << 16 | std::uint64_t{all.at(offset + 3)} << 24;
}

// A FAT12 volume of 2,085 sectors (1,067,520 bytes), 37 sectors more than a 1 MiB partition holds.
// Its root holds INSIDE.TXT, whose cluster lies in the partition's first part. With `pastTheEnd`
// it also holds NEXTDIR, whose clusters and those of its SECRET.TXT lie past 1 MiB: in a disk,
// the next partition's bytes, which an unbounded reader would list and extract as the volume's.
crafted::CraftedVolume oversizedVolume(bool pastTheEnd)
{
    crafted::Geometry geometry;
    geometry.width = crafted::Width::Fat12;
    geometry.sectorsPerCluster = 1;
    geometry.clusterCount = 2040;
    crafted::CraftedVolume volume(geometry);
    volume.chain({3});
    volume.file(0, 0, "INSIDE  TXT", 3, 7);
    volume.fill(3, "inside\n");
    if (pastTheEnd) {
        constexpr std::uint32_t folder = 2010, secret = 2020;
        EXPECT_GT(volume.clusterOffset(folder), partitionBytes);
        volume.chain({folder});
        volume.chain({secret});
        volume.directory(0, 1, "NEXTDIR    ", folder);
        volume.directory(folder, 0, ".          ", folder);
        volume.directory(folder, 1, "..         ", 0);
        volume.file(folder, 2, "SECRET  TXT", secret, 26);
        volume.fill(secret, "the next partition's bytes");
    }
    return volume;
}

// A disk of two 1 MiB partitions with `volume` written from the first one's first byte on, as far
// as it reaches. `table` is "mbr" or "gpt".
fs::path diskHolding(const TempDir &work, const std::string &table, const crafted::CraftedVolume &volume)
{
    const fs::path image = work / "disk.img";
    const ToolResult built = runCli("disk -o " + q(image) + " --table " + table
                                    + " --part type=linux,size=1M --part type=linux,size=1M");
    EXPECT_EQ(built.exitCode, 0) << built.output;
    const std::uint64_t firstSector = table == "mbr" ? readLe32(image, 446 + 8) : readLe32(image, 2 * 512 + 32);
    patch(image, firstSector * sectorBytes, volume.bytes());
    return image;
}

// A firmware image whose header declares a 1 MiB payload, with its checksum over those bytes,
// while the file holds the whole volume after them.
fs::path firmwareHolding(const TempDir &work, const crafted::CraftedVolume &volume)
{
    const fs::path image = work / "firmware.img";
    const Bytes &payload = volume.bytes();
    const imaging::FirmwareHeader header = imaging::FirmwareHeader::forPayload(
        0x08010000, static_cast<std::uint32_t>(partitionBytes), imaging::Crc32::of(payload.data(), partitionBytes));
    const imaging::FirmwareHeader::Bytes head = header.toBytes();
    Bytes file(head.size() + payload.size());
    std::copy(payload.begin(), payload.end(), std::copy(head.begin(), head.end(), file.begin()));
    writeHostFile(image, file);
    return image;
}

const std::string tooLarge = "the volume's boot sector claims 1067520 bytes, but its partition holds 1048576 bytes";

struct OversizedCase
{
    std::string name;
    std::function<fs::path(const TempDir &)> image;
    std::string command;   // {img} is the image, {out} a folder to extract into
    std::string says;
};

void PrintTo(const OversizedCase &row, std::ostream *out)
{
    *out << row.name;
}

fs::path mbrDisk(const TempDir &work)
{
    return diskHolding(work, "mbr", oversizedVolume(false));
}

fs::path gptDisk(const TempDir &work)
{
    return diskHolding(work, "gpt", oversizedVolume(false));
}

fs::path filesInTheNextPartition(const TempDir &work)
{
    return diskHolding(work, "mbr", oversizedVolume(true));
}

fs::path firmwareWithClustersPastItsPayload(const TempDir &work)
{
    return firmwareHolding(work, oversizedVolume(true));
}

class OversizedVolumes : public ::testing::TestWithParam<OversizedCase>
{
};

// Each is refused with exit 1 and its sentence, and nothing past the container reaches the
// output: neither the next partition's folder nor its file.
TEST_P(OversizedVolumes, AreRefusedAndNothingPastTheirContainerIsRead)
{
    const OversizedCase &row = GetParam();
    TempDir work;
    const fs::path image = row.image(work);
    std::string command = row.command;
    for (const auto &[key, value] :
         {std::pair<std::string, std::string>{"{img}", q(image)}, {"{out}", q(work / "out")}})
        for (std::size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), value);
    const ToolResult result = runCli(command);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("SECRET"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(work / "out/NEXTDIR/SECRET.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Containers, OversizedVolumes,
    ::testing::Values(OversizedCase{"MbrInfo", mbrDisk, "info {img}", tooLarge},
                      OversizedCase{"MbrLs", mbrDisk, "ls {img}", tooLarge},
                      OversizedCase{"MbrExtract", mbrDisk, "extract {img} {out} --partition 1", tooLarge},
                      OversizedCase{"GptInfo", gptDisk, "info {img}", tooLarge},
                      OversizedCase{"GptLs", gptDisk, "ls {img}", tooLarge},
                      OversizedCase{"GptExtract", gptDisk, "extract {img} {out} --partition 1", tooLarge},
                      OversizedCase{"NextPartitionInfo", filesInTheNextPartition, "info {img}", tooLarge},
                      OversizedCase{"NextPartitionLs", filesInTheNextPartition, "ls {img}", tooLarge},
                      OversizedCase{"NextPartitionExtract", filesInTheNextPartition,
                                    "extract {img} {out} --partition 1", tooLarge},
                      // Forced past its header's mismatch, the payload still ends where the header
                      // says: the clusters after it are missing, not taken from what follows.
                      OversizedCase{"FirmwarePayloadExtractForced", firmwareWithClustersPastItsPayload,
                                    "extract {img} {out} --force",
                                    "the image ends at byte 1048640, but its FAT uses clusters up to byte"}),
    [](const ::testing::TestParamInfo<OversizedCase> &row) { return row.param.name; });

// The engine itself refuses the oversized volume, writable or not, and leaves the disk as it was.
TEST(VolumeRanges, AVolumeLargerThanItsPartitionIsRefusedWithBothSizes)
{
    TempDir work;
    const fs::path image = filesInTheNextPartition(work);
    const Bytes before = readHostFile(image);
    const fat::ImageRange range = fat::ImageRange::partition(readLe32(image, 446 + 8) * sectorBytes, partitionBytes);
    for (const fat::Volume::Access access : {fat::Volume::Access::ReadOnly, fat::Volume::Access::ReadWrite}) {
        try {
            fat::Volume volume(image.string(), range, access);
            ADD_FAILURE() << "opened a volume larger than its partition";
        } catch (const fat::VolumeLargerThanContainer &e) {
            EXPECT_EQ(e.kind(), fat::ErrorKind::DamagedVolume);
            EXPECT_EQ(e.claimedBytes(), 1067520u);
            EXPECT_EQ(e.heldBytes(), partitionBytes);
            EXPECT_NE(std::string(e.what()).find(tooLarge), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(readHostFile(image), before);
}

// Every way the engine writes, aimed across or past the range's end: refused with a kind, and
// nothing of it reaches the file, not even at close.
struct StrayWrite
{
    std::string name;
    std::uint64_t offset;
    std::size_t length;
    std::function<void(fat::ImageFile &, std::uint64_t offset, const Bytes &data, int sourceFd)> write;
};

void PrintTo(const StrayWrite &row, std::ostream *out)
{
    *out << row.name;
}

void writeDirectly(fat::ImageFile &image, std::uint64_t at, const Bytes &data, int)
{
    image.write(at, data.data(), data.size());
}

class StrayWrites : public ::testing::TestWithParam<StrayWrite>
{
};

TEST_P(StrayWrites, AreRefusedAndWriteNothing)
{
    const StrayWrite &row = GetParam();
    TempDir work;
    const fs::path file = work / "disk.img";
    constexpr std::uint64_t start = 4096, length = 8192;
    writeHostFile(file, patternBytes(3 * 8192, 5));
    const Bytes before = readHostFile(file);
    writeHostFile(work / "source.bin", Bytes(row.length, 0xEE));
    const int source = ::open((work / "source.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    {
        fat::ImageFile image(file.string(), true, fat::ImageRange::partition(start, length));
        EXPECT_EQ(errorKindOf([&] { row.write(image, row.offset, Bytes(row.length, 0xEE), source); }),
                  fat::ErrorKind::Unsupported);
        image.close();
    }
    ::close(source);
    EXPECT_EQ(readHostFile(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, StrayWrites,
    ::testing::Values(
        StrayWrite{"WriteAcrossTheEnd", 8192 - 100, 200, writeDirectly},
        StrayWrite{"WritePastTheEnd", 8192 + 512, 512, writeDirectly},
        StrayWrite{"WriteAtAnOffsetThatWrapsAround", ~std::uint64_t{0} - 10, 512, writeDirectly},
        StrayWrite{"StageAcrossTheEnd", 8192 - 100, 200,
                   [](fat::ImageFile &image, std::uint64_t at, const Bytes &data, int) {
                       std::copy(data.begin(), data.end(), image.stage(at, data.size()));
                   }},
        StrayWrite{"CopyAcrossTheEnd", 8192 - 100, 200,
                   [](fat::ImageFile &image, std::uint64_t at, const Bytes &data, int source) {
                       image.copyFrom(source, at, data.size());
                   }}),
    [](const ::testing::TestParamInfo<StrayWrite> &row) { return row.param.name; });

// A read that runs past the range's end gets zeros there, not the bytes that follow in the file.
TEST(VolumeRanges, AReadPastTheRangeEndGetsZerosNotTheNextBytes)
{
    TempDir work;
    const fs::path file = work / "disk.img";
    const Bytes content = patternBytes(3 * 8192, 6);
    writeHostFile(file, content);
    const fat::ImageFile image(file.string(), false, fat::ImageRange::partition(4096, 8192));
    EXPECT_EQ(image.size(), 8192u);
    for (const std::size_t length : {std::size_t{512}, std::size_t{128 * 1024}}) {   // through the window, and not
        Bytes read(length, 0x55);
        image.read(8192 - 256, read.data(), read.size());
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + 256, content.begin() + 4096 + 8192 - 256));
        EXPECT_TRUE(std::all_of(read.begin() + 256, read.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

// A volume opened read-write in a partition of a disk takes a file, and the disk outside the
// partition stays as it was: the disk builder and the edit commands fill partitions in place.
TEST(VolumeRanges, AVolumeInAPartitionIsWrittenInPlace)
{
    TempDir work;
    writeHostFile(work / "tree/first.txt", patternBytes(100, 1));
    const fs::path image = work / "disk.img";
    const ToolResult built = runCli("disk -o " + q(image) + " --table gpt --part folder=" + q(work / "tree")
                                    + " --part type=linux,size=1M");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const std::uint64_t start = readLe32(image, 2 * 512 + 32) * sectorBytes;
    const std::uint64_t end = (readLe32(image, 2 * 512 + 40) + 1) * sectorBytes;
    const Bytes before = readHostFile(image);
    const fat::ImageRange range = fat::ImageRange::partition(start, end - start);
    {
        fat::Volume volume(image.string(), range, fat::Volume::Access::ReadWrite);
        volume.writeFile("./", "second.txt", patternBytes(5000, 2), fat::FatTimestamp{});
        volume.close();
    }
    const Bytes after = readHostFile(image);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(start), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(end), before.end(), after.begin() + static_cast<long>(end)));
    const fat::Volume reopened(image.string(), range, fat::Volume::Access::ReadOnly);
    EXPECT_EQ(reopened.readFile("./second.txt"), patternBytes(5000, 2));
    EXPECT_EQ(reopened.readFile("./first.txt"), patternBytes(100, 1));
    const ToolResult listed = runCli("ls " + q(image));
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("second.txt"), std::string::npos) << listed.output;
}

} // namespace
