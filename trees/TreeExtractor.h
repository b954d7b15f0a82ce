#pragma once

#include "Volume.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trees {

class TargetFolder;

// What one extract did.
struct ExtractReport
{
    std::uint64_t filesWritten = 0;
    std::uint64_t foldersMade = 0;
    std::uint64_t bytesWritten = 0;
    // Lines reported: entries left out (each with everything below it) and times not restored.
    std::uint64_t problems = 0;
};

// Writes every folder and file of a volume into a new or empty host folder, each with the
// modification time of its entry. Nothing lands outside that folder, whatever the volume holds:
// names are single path components with control characters as U+FFFD (bidirectional marks stay:
// they are part of the name, and only a terminal or a pane must not obey them), and
// each file and folder is made relative to its parent's open descriptor, never through a link and
// never into anything already there. An entry that cannot be read or made is reported and left
// out with everything below it; a write the host refuses (a full disk) ends the extract.
class TreeExtractor
{
public:
    using LineSink = std::function<void(const std::string &line)>;

    // `reportProblem` gets one line per entry left out, naming it and saying why; `reportNote` one
    // line per entry written under its short name because its long name cannot be a host name.
    TreeExtractor(const fat::Volume &volume, LineSink reportProblem, LineSink reportNote = {});

    // Lists the root first, so a volume that cannot be read leaves no folder behind; then opens
    // `target` and writes the tree. Throws fat::Error when the root cannot be listed, and (HostIo)
    // when the folder cannot be made or a write fails.
    ExtractReport extract(TargetFolder &target);

private:
    void extractEntries(const std::string &volumeFolder, const std::string &hostFolder, int folderFd,
                        const std::vector<fat::DirectoryEntry> &entries);
    void extractFolder(const std::string &volumePath, const std::string &hostPath, int parentFd,
                       const std::string &name, const fat::DirectoryEntry &entry);
    void extractFile(const std::string &volumePath, const std::string &hostPath, int parentFd,
                     const std::string &name, const fat::DirectoryEntry &entry);
    void restoreTime(int fd, const std::string &hostPath, const fat::DirectoryEntry &entry);
    void leaveOut(const std::string &volumePath, const std::string &reason);

    const fat::Volume &volume;
    LineSink reportProblem;
    LineSink reportNote;
    ExtractReport report;
};

} // namespace trees
