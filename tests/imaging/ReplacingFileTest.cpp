// A new file renamed over an image at its commit, against another build of the same image that
// starts meanwhile and removes the new files killed builds left.
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

std::string contentOf(const std::string &path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

class ReplacingFileCommit : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/replacing-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        target = folder + "/out.bin";
        std::ofstream(target) << "old";
        imaging::output::ReplacingFile::setUnnamedFiles(GetParam());
    }
    void TearDown() override
    {
        imaging::output::ReplacingFile::setCommitProbe(nullptr);
        imaging::output::ReplacingFile::setUnnamedFiles(true);
        for (const std::string &name : namesIn(folder))
            ::unlink((folder + "/" + name).c_str());
        ::rmdir(folder.c_str());
    }

    std::string folder, target;
};

// The new file has its name and is closed, the rename still to come: a build starting then
// must take it for one still being written, not for one a killed build left.
TEST_P(ReplacingFileCommit, ABuildStartingJustBeforeTheRenameLeavesTheNewFileAlone)
{
    imaging::output::ReplacingFile replacement(target);
    replacement.writeAt(0, "new", 3);
    int starts = 0;
    imaging::output::ReplacingFile::setCommitProbe([&](const std::string &path) {
        if (starts++ == 0)
            imaging::output::ReplacingFile another(path);   // removes abandoned new files, then gives up its own
    });
    EXPECT_NO_THROW(replacement.commit());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(NewFiles, ReplacingFileCommit, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &row) { return row.param ? "Unnamed" : "Named"; });

} // namespace
