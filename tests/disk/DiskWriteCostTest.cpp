// What a disk build costs in bytes written, counted, not timed: each partition's bytes reach the
// disk file once (a folder's volume is formatted and filled where it lies in the disk, a file is
// copied), so the bytes written stay close to what the partitions hold.
#include "FatTestSupport.h"

#include "DiskImageBuilder.h"
#include "WorkCounters.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

constexpr std::uint64_t smallFiles = 300;

// Small files of a few KiB over a root and four folders, as an ESP's loaders and configuration.
std::uint64_t writeEspTree(const fs::path &root)
{
    std::uint64_t total = 0;
    for (std::uint64_t n = 0; n < smallFiles; ++n) {
        const fs::path folder = n % 5 == 0 ? root : root / ("dir " + std::to_string(n % 5));
        const Bytes bytes = patternBytes(2048 + n * 97 % 9000, unsigned(n));
        writeHostFile(folder / ("entry " + std::to_string(n) + ".efi"), bytes);
        total += bytes.size();
    }
    return total;
}

disk::PartitionRequest partition(disk::PartitionRequest::Content content, const fs::path &path, const std::string &type)
{
    disk::PartitionRequest part;
    part.content = content;
    part.path = path.string();
    part.type = type;
    return part;
}

TEST(DiskWriteCost, EachPartitionsBytesAreWrittenOnce)
{
    TempDir work;
    const std::uint64_t espBytes = writeEspTree(work / "esp");
    const Bytes raw = patternBytes(4 * 1024 * 1024 + 512, 7);
    writeHostFile(work / "root.img", raw);

    disk::DiskRequest request;
    request.outputPath = (work / "disk.img").string();
    request.table = disk::TableKind::Gpt;
    request.seed = "cost";
    request.partitions = {partition(disk::PartitionRequest::Content::Folder, work / "esp", "esp"),
                          partition(disk::PartitionRequest::Content::File, work / "root.img", "linux")};
    std::vector<std::string> log;
    disk::DiskImageBuilder builder(imaging::BuildSink{[&log](const std::string &line) { log.push_back(line); }});

    const fat::WorkCounters before = fat::workCounters;
    const disk::DiskBuildResult result = builder.build(request);
    ASSERT_TRUE(result.complete) << (log.empty() ? "" : log.back());

    // Everything written into image files: the disk, and the trial volumes that size the ESP.
    const std::uint64_t written = fat::workCounters.imageBytesWritten - before.imageBytesWritten;
    const std::uint64_t content = espBytes + raw.size();
    EXPECT_LE(written * 10, content * 11) << written << " bytes written for " << content << " bytes of content";
}

} // namespace
