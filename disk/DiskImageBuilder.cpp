#include "DiskImageBuilder.h"

#include "BootSectorProbe.h"
#include "ConsoleLine.h"
#include "DatePolicy.h"
#include "DiskIds.h"
#include "Error.h"
#include "OnDisk.h"
#include "PartitionTableWriter.h"
#include "SizeLine.h"
#include "SparseCopy.h"
#include "UnchangedLine.h"
#include "VolumeImageBuilder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace disk {
namespace {

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

std::string partitionLabel(std::size_t index)
{
    return "partition " + std::to_string(index + 1);
}

// A folder's FAT volume, built beside the output and never put in place: its bytes are read from
// the scratch file while the builder lives.
struct ScratchVolume
{
    std::unique_ptr<imaging::VolumeImageBuilder> builder;
    std::string contentPath;
    std::uint64_t bytes = 0;
};

// The boot sector of a volume the builder made, read once: its width names the partition's type
// and its geometry says where the partition start goes. Nothing when it is not a FAT volume.
std::optional<fat::BootSector> bootSectorOf(const std::string &path)
{
    return fat::bootSectorAt(path, 0);   // nothing: the partition keeps the type asked for
}

// A FAT volume in a partition says where the partition starts, in its own sectors, in its boot
// sector and FAT32's backup of it, as mkfs.fat --offset writes it: firmware that boots from the
// partition finds the volume by it. A start past what the field counts leaves it 0.
void markPartitionStart(imaging::output::ReplacingFile &out, const fat::BootSector &volume, std::uint64_t startByte)
{
    namespace boot = fat::ondisk::boot;
    const std::uint64_t start = startByte / volume.bytesPerSector;
    if (start > 0xFFFFFFFFu)
        return;
    std::uint8_t field[4];
    fat::ondisk::put32(field, static_cast<std::uint32_t>(start));
    out.writeAt(startByte + boot::hiddenSectors, field, sizeof field);
    if (volume.type == fat::FatType::Fat32 && volume.backupBootSector != 0
        && volume.backupBootSector < volume.reservedSectors)
        out.writeAt(startByte + std::uint64_t{volume.backupBootSector} * volume.bytesPerSector + boot::hiddenSectors,
                    field, sizeof field);
}

// What each partition holds and how large it is, once every folder's volume is built.
struct PlannedPartition
{
    std::string source;   // the bytes to place: a scratch volume or the user's file; empty when empty
    std::uint64_t bytes = 0;
    std::optional<fat::BootSector> volume;   // a folder's volume
};

} // namespace

DiskImageBuilder::DiskImageBuilder(imaging::BuildSink logSink)
    : sink(std::move(logSink))
{
}

std::vector<std::string> DiskImageBuilder::contentProblems(const DiskRequest &request)
{
    std::vector<std::string> problems;
    try {
        imaging::output::requireReplaceable(request.outputPath);
    } catch (const std::exception &e) {
        problems.push_back(e.what());
    }
    for (std::size_t i = 0; i < request.partitions.size(); ++i) {
        const PartitionRequest &part = request.partitions[i];
        struct stat st {};
        const bool found = !part.path.empty() && ::stat(part.path.c_str(), &st) == 0;
        const std::string where = partitionLabel(i) + ": " + part.path;
        if (part.content == PartitionRequest::Content::Folder && !(found && S_ISDIR(st.st_mode)))
            problems.push_back(where + (found ? " is not a folder" : ": " + std::string(std::strerror(errno))));
        if (part.content != PartitionRequest::Content::File)
            continue;
        if (!found || !S_ISREG(st.st_mode)) {
            problems.push_back(where + (found ? " is not a regular file" : ": " + std::string(std::strerror(errno))));
        } else if (part.sizeBytes && static_cast<std::uint64_t>(st.st_size) > *part.sizeBytes) {
            problems.push_back(where + " holds " + std::to_string(st.st_size) + " bytes, more than size= "
                               + std::to_string(*part.sizeBytes));
        }
    }
    return problems;
}

DiskBuildResult DiskImageBuilder::build(const DiskRequest &request)
{
    DiskBuildResult result;
    const std::vector<std::string> oldImages = imaging::existingImages({request.outputPath});
    const auto stop = [&](std::vector<std::string> reasons) {
        for (const std::string &reason : reasons)
            sink.logLine(reason);
        reasons.push_back(imaging::unchangedLine(oldImages));
        sink.logLine(reasons.back());
        result.stopReasons = std::move(reasons);
        return result;
    };
    const std::vector<std::string> problems = contentProblems(request);
    if (!problems.empty())
        return stop(problems);

    std::vector<ScratchVolume> volumes;
    std::vector<PlannedPartition> planned;
    const DiskIds ids = DiskIds::fromEnvironment(request.seed);
    // A volume id is the volume builder's, from SOURCE_DATE_EPOCH or the clock, unless a seed is given
    // without the epoch: then the seed derives it with the disk's other identifiers.
    const bool seedNamesVolumes = !request.seed.empty()
        && !trees::DatePolicy::fromSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH")).latest;
    try {
        for (std::size_t i = 0; i < request.partitions.size(); ++i) {
            const PartitionRequest &part = request.partitions[i];
            PlannedPartition plan;
            if (part.content == PartitionRequest::Content::Folder) {
                imaging::VolumeOptions options = part.volume;
                if (!options.volumeId && seedNamesVolumes)
                    options.volumeId = ids.volumeId(static_cast<unsigned>(i + 1));
                if (part.sizeBytes) {
                    options.sizeBytes = part.sizeBytes;
                    options.autoSize = false;
                } else {
                    options.autoSize = true;
                }
                imaging::BuildSink quiet{[](const std::string &) {}};
                quiet.warningLine = [this, i](const std::string &line) {
                    sink.logLine(partitionLabel(i) + ": " + line);
                    sink.warningLine(partitionLabel(i) + ": " + line);
                };
                ScratchVolume volume;
                volume.builder = std::make_unique<imaging::VolumeImageBuilder>(
                    [] { return std::optional<imaging::VolumeImageBuilder::Bytes>(); }, quiet, options);
                // Never put in place: the name only says where the scratch file is made.
                const imaging::VolumeBuildResult built = volume.builder->build(
                    part.path, request.outputPath + ".partition" + std::to_string(i + 1), request.outputPath,
                    imaging::VolumeImageBuilder::Commit::ByCaller);
                if (!built.complete) {
                    std::vector<std::string> reasons;
                    for (const std::string &reason : built.stopReasons)
                        reasons.push_back(partitionLabel(i) + " (" + part.path + "): " + reason);
                    return stop(reasons);
                }
                volume.contentPath = built.contentPath;
                volume.bytes = static_cast<std::uint64_t>(built.size);
                plan.source = volume.contentPath;
                plan.volume = bootSectorOf(built.contentPath);
                plan.bytes = part.sizeBytes ? *part.sizeBytes : roundUp(volume.bytes, request.alignBytes);
                volumes.push_back(std::move(volume));
            } else if (part.content == PartitionRequest::Content::File) {
                plan.source = part.path;
                const std::uint64_t fileBytes = static_cast<std::uint64_t>(imaging::output::sizeOf(part.path));
                plan.bytes = part.sizeBytes ? *part.sizeBytes
                                            : std::max<std::uint64_t>(request.sectorSize,
                                                                      roundUp(fileBytes, request.alignBytes));
            } else {
                plan.bytes = *part.sizeBytes;
            }
            planned.push_back(plan);
        }
        std::vector<std::uint64_t> sizes;
        for (const PlannedPartition &plan : planned)
            sizes.push_back(plan.bytes);
        result.layout = planDisk(request.table, request.sectorSize, request.alignBytes, sizes, request.sizeBytes);

        std::vector<PartitionMarks> marks;
        for (std::size_t i = 0; i < request.partitions.size(); ++i) {
            const PartitionRequest &part = request.partitions[i];
            const std::string type = !part.type.empty() ? part.type
                : part.content == PartitionRequest::Content::Folder ? "fat" : "linux";
            const std::optional<fat::FatType> width = planned[i].volume
                ? std::optional<fat::FatType>(planned[i].volume->type) : std::nullopt;
            PartitionMarks mark{partitionType(type, request.table, width), part.name, {}, part.bootable};
            mark.uuid = part.uuid ? *part.uuid : ids.partitionGuid(static_cast<unsigned>(i + 1), mark.type.gpt);
            marks.push_back(mark);
        }
        const std::vector<TableBytes> table = request.table == TableKind::Gpt
            ? gptTable(result.layout, marks, ids.diskGuid())
            : mbrTable(result.layout, marks, ids.mbrSignature());

        imaging::output::ReplacingFile out(request.outputPath);
        try {
            for (std::size_t i = 0; i < planned.size(); ++i) {
                if (planned[i].source.empty())
                    continue;
                const std::uint64_t startByte = result.layout.partitions[i].start * request.sectorSize;
                copySparse(planned[i].source, out, startByte);
                if (planned[i].volume)
                    markPartitionStart(out, *planned[i].volume, startByte);
            }
            for (const TableBytes &block : table)
                out.writeAt(block.offset, block.bytes.data(), block.bytes.size());
            out.setLength(result.layout.diskBytes());
            out.commit();
        } catch (const std::exception &e) {
            fat::rethrowTold(e, out.shown(e.what()));   // a kind it carries goes with it
        }
    } catch (const std::exception &e) {
        return stop({console::errorLine(e)});
    }
    result.complete = true;
    sink.logLine("Disk image created successfully.");
    sink.imageWritten(request.outputPath);
    sink.logLine(imaging::sizeLine(request.outputPath, static_cast<std::int64_t>(result.layout.diskBytes())));
    return result;
}

} // namespace disk
