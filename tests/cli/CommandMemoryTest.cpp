// Every command's peak memory stays flat however large the volume: building, describing, listing
// and extracting a FAT32 volume of 2 TiB, whose FAT is 256 MiB, or of 16 TiB in 4,096-byte sectors,
// whose FAT is 1 GiB, each stays under 64 MiB, as read back by the kernel from each finished
// process. The images stay sparse. Counted, not timed.
#include "FatTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace fattest;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t peakBound = 64 * MiB;

struct Finished
{
    int exitCode = -1;
    std::uint64_t peakBytes = 0;
};

// Runs the command-line program with `arguments`, its output thrown away, and returns how it
// ended and the most memory it held resident.
Finished runMeasured(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv{const_cast<char *>(TARNWICK_CLI)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Finished finished;
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return finished;
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * KiB;   // Linux counts it in KiB
    return finished;
}

struct CommandRow
{
    std::string name;
    std::vector<std::string> arguments;
};

TEST(CommandMemory, EveryCommandOnA2TiBAndA16TiBVolumeStaysUnder64MiB)
{
    TempDir work;
    const fs::path tree = work / "tree";
    writeHostFile(tree / "docs" / "readme.txt", patternBytes(3000, 1));
    writeHostFile(tree / "docs" / "deep" / "table.bin", patternBytes(5 * MiB + 17, 2));
    writeHostFile(tree / "empty.txt", {});
    const std::string volume = (work / "volume.bin").string();
    const std::string firmwareVolume = (work / "flash.bin").string(), firmware = (work / "flash.img").string();
    const std::string out = (work / "out").string();
    const std::string largest = (work / "largest.bin").string(), largestOut = (work / "largest-out").string();

    // The 2 TiB volume has one sector less than 2 TiB, the most a boot sector of 512-byte sectors
    // counts. A firmware image holds at most 4 GiB: the largest, in clusters of 512 bytes, has a
    // FAT of 32 MiB.
    const std::vector<CommandRow> rows{
        {"bin", {"bin", tree.string(), "-o", volume, "--size", "2047G", "--fat", "32"}},
        {"info", {"info", volume}},
        {"ls", {"ls", volume}},
        {"extract", {"extract", volume, out}},
        {"img", {"img", tree.string(), "-o", firmware, "--bin", firmwareVolume, "--size", "4095M", "--fat", "32",
                 "--cluster-size", "512"}},
        {"ls of the firmware image", {"ls", firmware}},
        // 4,096-byte sectors take FAT32 to 16 TiB (less one 64 KiB cluster's worth): a FAT of 1 GiB.
        {"bin at 16 TiB", {"bin", tree.string(), "-o", largest, "--size", "16383G", "--fat", "32", "--sector-size", "4096"}},
        {"info at 16 TiB", {"info", largest}},
        {"ls at 16 TiB", {"ls", largest}},
        {"extract at 16 TiB", {"extract", largest, largestOut}},
    };
    for (const CommandRow &row : rows) {
        const Finished finished = runMeasured(row.arguments);
        EXPECT_EQ(finished.exitCode, 0) << row.name;
        EXPECT_LT(finished.peakBytes, peakBound) << row.name << " held " << finished.peakBytes / MiB << " MiB";
    }

    EXPECT_EQ(runTool("diff -r " + quoted(tree.string()) + " " + quoted(out)).exitCode, 0);
    EXPECT_EQ(runTool("diff -r " + quoted(tree.string()) + " " + quoted(largestOut)).exitCode, 0);
    struct stat status {};
    ASSERT_EQ(::stat(volume.c_str(), &status), 0);
    EXPECT_GE(std::uint64_t(status.st_size), 2047 * 1024 * MiB);
    EXPECT_LT(std::uint64_t(status.st_blocks) * 512, 32 * MiB) << "the volume was not left sparse";
    ASSERT_EQ(::stat(largest.c_str(), &status), 0);
    EXPECT_GE(std::uint64_t(status.st_size), std::uint64_t{16383} * 1024 * MiB);
    EXPECT_LT(std::uint64_t(status.st_blocks) * 512, 32 * MiB) << "the 16 TiB volume was not left sparse";
}

} // namespace
