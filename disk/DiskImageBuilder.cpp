/*
 * Builds a disk image by working out everything first and writing afterwards. The build checks the
 * contents, plans each partition, lays the disk out from the planned sizes and makes the partition
 * table's bytes; only then is the output opened. A plan carries its folder's volume builder and
 * geometry from planning to filling, so the volume written is the one whose size was laid out. A
 * partition's failure travels as PartitionStopped, whose sentences already name the partition,
 * while other exceptions become one error line in build. Both end in the same stop step.
 */
#include "DiskImageBuilder.h"

#include "ConsoleLine.h"
#include "DatePolicy.h"
#include "DiskIds.h"
#include "Error.h"
#include "PartitionTableDriver.h"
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

std::string partitionLabel(std::size_t index)
{
    return "partition " + std::to_string(index + 1);
}

// What each partition holds and how large it is, known before the disk file is opened: a
// folder's volume planned (its size counted from the tree when automatic), a file's size.
struct PlannedPartition
{
    // The room the partition takes on the disk, which may be more than its volume or file fills.
    std::uint64_t bytes = 0;
    std::unique_ptr<imaging::VolumeImageBuilder> volume;   // a folder's, to be filled in place
    std::optional<fat::VolumeGeometry> geometry;           // its layout
    std::string file;                                      // a file= partition's bytes
};

// A partition's build stopped: the sentences saying why, each naming the partition.
class PartitionStopped : public std::runtime_error
{
public:
    // The base class is initialised before the members, so front() is copied before `reasons`
    // takes the sentences over.
    explicit PartitionStopped(std::vector<std::string> sentences)
        : std::runtime_error(sentences.empty() ? std::string() : sentences.front())
        , reasons(std::move(sentences))
    {
    }
    std::vector<std::string> reasons;
};

std::string toldOf(std::size_t index, const PartitionRequest &part, const std::string &reason)
{
    return partitionLabel(index) + " (" + part.path + "): " + reason;
}

// The volume a folder's partition holds starts where the partition does, in the volume's own
// sectors; a start past what the boot sector's field counts leaves it 0.
std::uint32_t hiddenSectorsAt(std::uint64_t startByte, const fat::VolumeGeometry &geometry)
{
    // The same place has another number in other sectors: byte 1048576 is sector 2048 of a volume
    // with 512-byte sectors, and sector 256 with 4096-byte ones.
    const std::uint64_t start = startByte / geometry.bytesPerSector;
    return start > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(start);
}

} // namespace

DiskImageBuilder::DiskImageBuilder(imaging::BuildSink logSink)
    : sink(std::move(logSink))
{
}

// Gathers the problems of the output and of the partitions into one list instead of stopping at
// the first; an empty list lets the build go on.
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
            // A file may be smaller than its size= or just as large, but not larger.
            problems.push_back(where + " holds " + std::to_string(st.st_size) + " bytes, more than size= "
                               + std::to_string(*part.sizeBytes));
        }
    }
    return problems;
}

namespace {

// A folder's volume, planned before anything is written: its layout, hence its size, counted
// from the tree when the size is automatic.
PlannedPartition planVolume(const DiskRequest &request, std::size_t index, const DiskIds &ids, bool seedNamesVolumes,
                            const imaging::BuildSink &sink)
{
    const PartitionRequest &part = request.partitions[index];
    imaging::VolumeOptions options = part.volume;
    // An id given for the volume itself wins over the one derived from the seed.
    if (!options.volumeId && seedNamesVolumes)
        options.volumeId = ids.volumeId(static_cast<unsigned>(index + 1));
    // The partition's size replaces any size in its volume options; without one, the volume is
    // sized from its folder.
    options.sizeBytes = part.sizeBytes;
    options.autoSize = !part.sizeBytes;
    // The volume builder's ordinary log lines are dropped. Its warnings pass, with the partition's
    // name in front, to the log and to the warning line. The callback refers to `sink`, which must
    // therefore outlive the plan.
    imaging::BuildSink quiet{[](const std::string &) {}};
    quiet.warningLine = [&sink, index](const std::string &line) {
        sink.logLine(partitionLabel(index) + ": " + line);
        sink.warningLine(partitionLabel(index) + ": " + line);
    };
    PlannedPartition plan;
    plan.volume = std::make_unique<imaging::VolumeImageBuilder>(
        [] { return std::optional<imaging::VolumeImageBuilder::Bytes>(); }, quiet, options);
    try {
        plan.geometry = plan.volume->planInPlace(part.path, request.outputPath, {request.outputPath});
    } catch (const std::exception &e) {
        throw PartitionStopped({toldOf(index, part, console::errorLine(e))});
    }
    // A size given is taken as it stands, while a counted one is rounded up to the alignment:
    // 5000000 bytes aligned to 1048576 become 5242880.
    plan.bytes = part.sizeBytes ? *part.sizeBytes : fat::roundUp(plan.geometry->sizeBytes(), request.alignBytes);
    return plan;
}

std::vector<PlannedPartition> planPartitions(const DiskRequest &request, const DiskIds &ids,
                                             const imaging::BuildSink &sink)
{
    // A volume id is the volume builder's, from SOURCE_DATE_EPOCH or the clock, unless a seed is given
    // without the epoch: then the seed derives it with the disk's other identifiers.
    const bool seedNamesVolumes = !request.seed.empty()
        && !trees::DatePolicy::fromSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH")).latest;
    std::vector<PlannedPartition> planned;
    for (std::size_t i = 0; i < request.partitions.size(); ++i) {
        const PartitionRequest &part = request.partitions[i];
        PlannedPartition plan;
        if (part.content == PartitionRequest::Content::Folder) {
            plan = planVolume(request, i, ids, seedNamesVolumes, sink);
        } else if (part.content == PartitionRequest::Content::File) {
            plan.file = part.path;
            const std::uint64_t fileBytes = static_cast<std::uint64_t>(imaging::output::sizeOf(part.path));
            // Zero rounds up to zero, so the larger of the two gives an empty file a partition of
            // one sector.
            plan.bytes = part.sizeBytes ? *part.sizeBytes
                                        : std::max<std::uint64_t>(request.sectorSize,
                                                                  fat::roundUp(fileBytes, request.alignBytes));
        } else {
            // With neither folder nor file there is nothing to count a size from, so the request
            // must carry one by the time it gets here.
            plan.bytes = *part.sizeBytes;
        }
        // Plans are kept in the order of the request: index i means the same partition in the
        // request, the plans, the layout and the marks.
        planned.push_back(std::move(plan));
    }
    return planned;
}

// Each partition's bytes written once, straight into the new disk file: a folder's volume
// formatted and filled in place, a file copied skipping its holes.
void writePartitions(const DiskRequest &request, const DiskLayout &layout, std::vector<PlannedPartition> &planned,
                     imaging::output::ReplacingFile &out)
{
    for (std::size_t i = 0; i < planned.size(); ++i) {
        PlannedPartition &plan = planned[i];
        // The layout counts in the disk's sectors while the copy and the volume take bytes: start
        // 2048 with 512-byte sectors is byte 1048576.
        const std::uint64_t startByte = layout.partitions[i].start * request.sectorSize;
        if (!plan.file.empty())
            imaging::copySparse(plan.file, out, startByte);
        // A partition with neither a file nor a volume has nothing written into it.
        if (!plan.volume)
            continue;
        imaging::VolumeBuildResult built;
        try {
            built = plan.volume->fillInPlace(out.workingPath(), fat::ImageRange::partition(startByte, plan.bytes),
                                             *plan.geometry, hiddenSectorsAt(startByte, *plan.geometry));
        } catch (const std::exception &e) {
            throw PartitionStopped({toldOf(i, request.partitions[i], console::errorLine(out.shown(e.what())))});
        }
        // A volume build can also stop without throwing. Its reasons are then thrown from here, so
        // that writeDisk does not go on to the table and the commit.
        if (!built.complete) {
            std::vector<std::string> reasons;
            for (const std::string &reason : built.stopReasons)
                reasons.push_back(toldOf(i, request.partitions[i], reason));
            throw PartitionStopped(reasons);
        }
    }
}

std::vector<PartitionMarks> marksOf(const DiskRequest &request, const PartitionTableDriver &driver,
                                    const std::vector<PlannedPartition> &planned, const DiskIds &ids)
{
    std::vector<PartitionMarks> marks;
    for (std::size_t i = 0; i < request.partitions.size(); ++i) {
        const PartitionRequest &part = request.partitions[i];
        // A type given wins. Otherwise a folder is "fat" and the rest, a partition without
        // contents included, is "linux".
        const std::string type = !part.type.empty() ? part.type
            : part.content == PartitionRequest::Content::Folder ? "fat" : "linux";
        // Only a folder's plan has a geometry, so a file= partition passes no width to the driver,
        // whatever the file holds.
        const std::optional<fat::FatType> width = planned[i].geometry
            ? std::optional<fat::FatType>(planned[i].geometry->type) : std::nullopt;
        PartitionMarks mark{driver.partitionType(type, width), part.name, {}, part.bootable};
        // The derived GUID depends on the seed, the partition's number and its type, so the mark's
        // type has to be settled first. Moving a partition to another place or changing its type
        // gives it another GUID.
        mark.uuid = part.uuid ? *part.uuid : ids.partitionGuid(static_cast<unsigned>(i + 1), mark.type.gpt);
        marks.push_back(mark);
    }
    return marks;
}

void writeDisk(const DiskRequest &request, const DiskLayout &layout, std::vector<PlannedPartition> &planned,
               const std::vector<TableBytes> &table)
{
    imaging::output::ReplacingFile out(request.outputPath);
    try {
        // Whole from the start, so every partition's volume lies inside the file it is filled in.
        out.setLength(layout.diskBytes());
        writePartitions(request, layout, planned, out);
        for (const TableBytes &block : table)
            out.writeAt(block.offset, block.bytes.data(), block.bytes.size());
        // Reached only when the partitions and the table are all written; an exception before this
        // leaves the new file uncommitted.
        out.commit();
    } catch (const PartitionStopped &) {
        // Has to come before the general handler, which would catch it as a std::exception and
        // pass on a single text instead of the list of reasons.
        throw;
    } catch (const std::exception &e) {
        fat::rethrowTold(e, out.shown(e.what()));   // a kind it carries goes with it
    }
}

} // namespace

DiskBuildResult DiskImageBuilder::build(const DiskRequest &request)
{
    DiskBuildResult result;
    // Looked up before anything is written, for the closing line of a build that stops.
    const std::vector<std::string> oldImages = imaging::existingImages({request.outputPath});
    // Logs the reasons and then the unchanged line, so the log and stopReasons hold the same
    // sentences in the same order.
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
    try {
        const DiskIds ids = DiskIds::fromEnvironment(request.seed);
        std::vector<PlannedPartition> planned = planPartitions(request, ids, sink);
        std::vector<std::uint64_t> sizes;
        for (const PlannedPartition &plan : planned)
            sizes.push_back(plan.bytes);
        // Stored in the result before the write, so a build that stops later may carry a layout as
        // well; go by `complete`, not by the layout.
        result.layout = planDisk(request.table, request.sectorSize, request.alignBytes, sizes, request.sizeBytes);
        const PartitionTableDriver &driver = tableDriver(request.table);
        // Made before writeDisk opens the output, so an exception from the table driver ends the
        // build with nothing written.
        const std::vector<TableBytes> table
            = driver.tableBytes(result.layout, marksOf(request, driver, planned, ids), ids);
        writeDisk(request, result.layout, planned, table);
    } catch (const PartitionStopped &stopped) {
        return stop(stopped.reasons);
    } catch (const std::exception &e) {
        return stop({console::errorLine(e)});
    }
    // Set only after writeDisk has returned, and so after the commit.
    result.complete = true;
    sink.logLine("Disk image created successfully.");
    sink.imageWritten(request.outputPath);
    sink.logLine(imaging::sizeLine(request.outputPath, static_cast<std::int64_t>(result.layout.diskBytes())));
    return result;
}

} // namespace disk
