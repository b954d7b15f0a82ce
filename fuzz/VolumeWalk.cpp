/*
 * Walks a volume depth first from its root, reading every file listed without a problem and
 * gathering counts, a running content hash and failures into one report. A failure below the root
 * is recorded and the walk goes on, so two walks can be compared by their reports.
 */
#include "VolumeWalk.h"

#include "Volume.h"
#include "VolumePath.h"

#include <algorithm>

namespace fuzzing {

namespace {

// Streamed in pieces, as an extract reads it.
void readFile(const fat::Volume &volume, const std::string &path, WalkReport &report)
{
    try {
        std::uint64_t streamed = 0;
        // Hashed on a copy, so a file that fails part-way leaves the report's hash and counts as
        // they were, adding only a failure.
        std::uint64_t hash = report.contentHash;
        volume.readFileTo(path, [&streamed, &hash](const std::uint8_t *data, std::size_t length) {
            streamed += length;
            for (std::size_t i = 0; i < length; ++i)
                hash = (hash ^ data[i]) * 1099511628211u;
        });
        report.contentHash = hash;
        ++report.filesRead;
        report.bytesRead += streamed;
    } catch (const fat::Error &e) {
        report.failures.push_back(path + ": " + e.what());
    }
}

} // namespace

WalkReport walkVolume(const fat::Volume &volume)
{
    WalkReport report;
    volume.detectCrossLinks();
    // A stack of its own instead of recursion: deep nesting lengthens this vector, not the call
    // stack.
    std::vector<std::string> pending{"./"};
    while (!pending.empty()) {
        const std::string directory = pending.back();
        pending.pop_back();
        std::vector<fat::DirectoryEntry> entries;
        try {
            entries = volume.list(directory);
        } catch (const fat::Error &e) {
            // Without the root there is nothing to report, so the caller gets the error itself.
            if (directory == "./")
                throw;
            report.failures.push_back(directory + ": " + e.what());
            continue;
        }
        ++report.directoriesListed;
        std::vector<std::string> below;
        for (const fat::DirectoryEntry &entry : entries) {
            const std::string path = fat::volumepath::child(directory, entry.name);
            if (!entry.problem.empty())
                report.failures.push_back(path + ": " + entry.problem);
            else if (entry.type == fat::EntryType::File)
                readFile(volume, path, report);
            else
                below.push_back(path);
        }
        // Pushed last first, so the first subdirectory is the next one listed.
        std::reverse(below.begin(), below.end());
        // With a and b found here, pending ends in b, a: everything below a is listed before b.
        pending.insert(pending.end(), below.begin(), below.end());
    }
    return report;
}

} // namespace fuzzing
