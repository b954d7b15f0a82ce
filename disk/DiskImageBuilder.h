#pragma once

#include "BuildSink.h"
#include "DiskLayout.h"
#include "DiskRequest.h"

#include <string>
#include <vector>

namespace disk {

// What one disk build did.
struct DiskBuildResult
{
    bool complete = false;
    DiskLayout layout;
    // Every sentence that stopped the build, the line naming the old image left unchanged last.
    std::vector<std::string> stopReasons;
};

// Makes a partitioned disk image: every size known (a folder's volume counted from its tree when
// its size is automatic) before the output is touched, then each partition's bytes written once
// into a new file (a folder's volume formatted and filled where it lies in the disk, a file
// copied), then the table; the file is sparse where nothing was written and is put in place of
// the old image only when whole.
class DiskImageBuilder
{
public:
    explicit DiskImageBuilder(imaging::BuildSink sink);

    // The problems `request` has that reading the host can tell (a missing folder or file, a size
    // smaller than the file), each a sentence; empty when none. build() checks them first too.
    static std::vector<std::string> contentProblems(const DiskRequest &request);

    DiskBuildResult build(const DiskRequest &request);

private:
    imaging::BuildSink sink;
};

} // namespace disk
