// When a rebuild may skip forcing the new image to the disk: only where the file system itself
// writes a renamed file's data before the rename over the old image.
#include "RenameOrder.h"

#include <gtest/gtest.h>

namespace {

struct MountCase {
    const char *what;
    const char *line;
    bool keepsOrder;
};

const MountCase mountCases[] = {
    {"ext4 as mounted by default", "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard,errors=remount-ro", true},
    {"ext4 with tags before the separator", "30 1 254:0 /home /home rw shared:1 master:2 - ext4 /dev/vda rw", true},
    {"ext4 without the rename heuristic", "28 1 254:0 / / rw - ext4 /dev/vda rw,noauto_da_alloc", false},
    {"ext4 with data written back late", "28 1 254:0 / / rw - ext4 /dev/vda rw,data=writeback", false},
    {"ext4 journalling data", "28 1 254:0 / / rw - ext4 /dev/vda rw,data=journal", true},
    {"xfs", "28 1 254:0 / / rw - xfs /dev/vda rw,attr2,inode64", false},
    {"btrfs", "28 1 254:0 / / rw - btrfs /dev/vda rw,ssd,space_cache=v2", false},
    {"a line cut short", "28 1 254:0 / / rw - ext4", false},
};

TEST(RenameOrder, FollowsTheFileSystemAndItsOptions)
{
    for (const MountCase &c : mountCases)
        EXPECT_EQ(output::mountKeepsRenameOrder(c.line, 254, 0), c.keepsOrder) << c.what;
}

TEST(RenameOrder, ReadsTheLineOfTheFilesDevice)
{
    const std::string table = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                              "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                              "31 28 254:16 / /data rw,relatime - xfs /dev/vdb rw\n";
    EXPECT_TRUE(output::mountKeepsRenameOrder(table, 254, 0));
    EXPECT_FALSE(output::mountKeepsRenameOrder(table, 254, 16));
    EXPECT_FALSE(output::mountKeepsRenameOrder(table, 8, 1)) << "a device missing from the table";
}

} // namespace
