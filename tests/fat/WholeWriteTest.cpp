// The one loop every writer of a whole buffer goes through, played the system's rarer answers:
// short writes, interrupted calls, a call that takes nothing, a failure part-way.
#include "WholeWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// What each successive call answers: a byte count to take (at most what is asked), or -errno.
struct WriteCase
{
    const char *name;
    std::vector<ssize_t> answers;
    int error;              // what writeWhole returns
    std::size_t written;    // bytes taken by then
};

class WholeWrite : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(WholeWrite, TakesEveryByteOrSaysWhyWithoutSpinning)
{
    const WriteCase &c = GetParam();
    const std::string data = "0123456789";
    std::string taken;
    std::vector<std::int64_t> offsets;
    std::size_t next = 0;
    const fat::WriteCall call = [&](const std::uint8_t *bytes, std::size_t length, std::int64_t offset) -> ssize_t {
        offsets.push_back(offset);
        // Past the script the fake keeps answering 0, as a device that takes nothing would.
        const ssize_t answer = next < c.answers.size() ? c.answers[next++] : 0;
        if (answer < 0) {
            errno = static_cast<int>(-answer);
            return -1;
        }
        const std::size_t put = std::min(static_cast<std::size_t>(answer), length);
        taken.append(reinterpret_cast<const char *>(bytes), put);
        return static_cast<ssize_t>(put);
    };
    std::uint64_t calls = 0;
    EXPECT_EQ(fat::writeWhole(call, data.data(), data.size(), 100, &calls), c.error);
    EXPECT_EQ(taken, data.substr(0, c.written));
    // Each call goes where the last one stopped, and a call that takes nothing is the last one.
    EXPECT_EQ(calls, offsets.size());
    EXPECT_LE(calls, c.answers.size() + 1);
    std::int64_t expected = 100;
    std::size_t at = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(offsets[i], expected) << "call " << i;
        if (i < c.answers.size() && c.answers[i] > 0) {
            const auto put = std::min(static_cast<std::size_t>(c.answers[i]), data.size() - at);
            expected += static_cast<std::int64_t>(put);
            at += put;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WholeWrite,
    ::testing::Values(WriteCase{"AllAtOnce", {10}, 0, 10}, WriteCase{"ShortWrites", {3, 3, 4}, 0, 10},
                      WriteCase{"Interrupted", {4, -EINTR, 6}, 0, 10},
                      WriteCase{"NothingTakenIsAFullDisk", {4, 0}, ENOSPC, 4},
                      WriteCase{"NothingTakenAtFirst", {0}, ENOSPC, 0},
                      WriteCase{"FailurePartWay", {5, -EFBIG}, EFBIG, 5}),
    [](const ::testing::TestParamInfo<WriteCase> &row) { return std::string(row.param.name); });

// The descriptor form appends at the file's position when no offset is given.
TEST(WholeWriteToAFile, AtThePositionAndAtAnOffset)
{
    char name[] = "/tmp/whole-write-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    EXPECT_EQ(fat::writeWhole(fd, "abc", 3, -1), 0);
    EXPECT_EQ(fat::writeWhole(fd, "def", 3, -1), 0);
    EXPECT_EQ(fat::writeWhole(fd, "X", 1, 1), 0);
    char back[7] = {};
    EXPECT_EQ(::pread(fd, back, 6, 0), 6);
    EXPECT_STREQ(back, "aXcdef");
    ::close(fd);
}

} // namespace
