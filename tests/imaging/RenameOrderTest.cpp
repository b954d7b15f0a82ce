// When a rebuild may skip forcing the new image to the disk: only where the file system itself
// writes a renamed file's data before the rename over the old image.
#include "RenameOrder.h"

#include <gtest/gtest.h>

namespace {

struct Ext4Case {
    const char *what;
    const char *options;
    const char *journalTask;
    bool keepsOrder;
};

const Ext4Case ext4Cases[] = {
    {"as mounted by default", "rw\ndelalloc\nbarrier\nauto_da_alloc\nerrors=remount-ro\n", "312\n", true},
    {"journalling data too", "rw\ndata=journal\nauto_da_alloc\n", "312\n", true},
    {"without the rename heuristic", "rw\ndelalloc\nnoauto_da_alloc\n", "312\n", false},
    {"with data written back late", "rw\ndata=writeback\nauto_da_alloc\n", "312\n", false},
    {"without a journal", "rw\ndelalloc\nauto_da_alloc\n", "<none>\n", false},
    {"with no word on the journal", "rw\nauto_da_alloc\n", "", false},
    // An option that only contains the words is no such option.
    {"with a look-alike option", "rw\nauto_da_alloc\nx-noauto_da_alloc-note\n", "312\n", true},
};

TEST(RenameOrder, FollowsExt4sJournalAndOptions)
{
    for (const Ext4Case &c : ext4Cases)
        EXPECT_EQ(imaging::output::ext4KeepsRenameOrder(c.options, c.journalTask), c.keepsOrder) << c.what;
}

} // namespace
