// Builds one host folder into a copy of the volume template with the FAT engine, or reads a
// folder's files once, and prints the time taken and the memory used on top of the baseline.
//
//   fat_bench build TEMPLATE SOURCE IMAGE
//   fat_bench read SOURCE
//
// Output: one line of key=value pairs, for bench/run_benchmark.sh to pick up.
#include "TreeCopy.h"
#include "Volume.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB, e.g. "VmRSS" (resident now) or "VmHWM" (peak resident).
long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int build(const std::string &templatePath, const std::string &source, const std::string &image)
{
    fs::copy_file(templatePath, image, fs::copy_options::overwrite_existing);
    const long baseline = statusKiB("VmRSS");
    const Clock::time_point start = Clock::now();
    fat::Volume volume(image, fat::Volume::Access::ReadWrite);
    const trees::CopyReport report = trees::copyTree(source, volume);
    volume.close();
    const double seconds = secondsSince(start);
    std::printf("seconds=%.4f files=%llu directories=%llu bytes=%llu skipped=%zu baseline_kib=%ld peak_kib=%ld "
                "peak_over_baseline_kib=%ld\n",
                seconds, static_cast<unsigned long long>(report.filesCopied),
                static_cast<unsigned long long>(report.directoriesCreated),
                static_cast<unsigned long long>(report.bytesCopied), report.skipped.size(), baseline,
                statusKiB("VmHWM"), statusKiB("VmHWM") - baseline);
    return 0;
}

// Reads every file below `source` once, in pieces as large as the engine's.
int readOnce(const std::string &source)
{
    std::vector<char> buffer(4 * 1024 * 1024);
    unsigned long long total = 0;
    const Clock::time_point start = Clock::now();
    for (const auto &entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::cerr << "cannot open " << entry.path() << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += static_cast<unsigned long long>(got);
        ::close(fd);
    }
    std::printf("seconds=%.4f bytes=%llu\n", secondsSince(start), total);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 5 && std::string(argv[1]) == "build")
            return build(argv[2], argv[3], argv[4]);
        if (argc == 3 && std::string(argv[1]) == "read")
            return readOnce(argv[2]);
    } catch (const std::exception &e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: fat_bench build TEMPLATE SOURCE IMAGE | fat_bench read SOURCE\n";
    return 2;
}
