// A build that kills itself at a chosen moment, run by the build-fault tests as a fresh process.
// A test process has threads (Qt's, the sanitizers'), and a child forked from it without exec
// can wait for ever on a lock another thread held at the fork: the first allocation in the child
// is enough. Started with exec instead, the build here has threads of its own, as the command
// line has, and dies exactly where the probe says.
//
//   robustness_killed_build MOMENT SIGNAL NEW-FILES FOLDER BIN [IMG]
//     MOMENT     first-write    the first write into the volume (the template is in)
//                commit-N       as the N-th output (0, 1) is put in its place
//                auto-write     a `--size auto` FAT32 build, at its first write into a volume
//     SIGNAL     the signal number to die by
//     NEW-FILES  unnamed | named: how new output files are made beside their path
//     With IMG the build makes the firmware image and its volume; without it, the volume only.
// Exit 3 for a usage error, 4 when the build ended without meeting its probe.
#include "DiskTemplate.h"
#include "FirmwareImageBuilder.h"
#include "ImageFile.h"
#include "OutputFile.h"
#include "VolumeImageBuilder.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: robustness_killed_build first-write|commit-N|auto-write SIGNAL unnamed|named FOLDER BIN [IMG]\n",
               stderr);
    return 3;
}

imaging::VolumeImageBuilder templateBuilder(const imaging::BuildSink &sink)
{
    return imaging::VolumeImageBuilder(
        [] { return std::optional<std::vector<std::uint8_t>>(blankVolumeTemplate()); }, sink);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 7)
        return usage();
    const std::string moment = argv[1];
    const int signal = std::atoi(argv[2]);
    const std::string newFiles = argv[3];
    const std::string folder = argv[4], bin = argv[5];
    const std::string img = argc == 7 ? argv[6] : std::string();
    if (signal <= 0 || (newFiles != "unnamed" && newFiles != "named"))
        return usage();

    std::signal(signal, SIG_DFL);
    imaging::output::ReplacingFile::setUnnamedFiles(newFiles == "unnamed");
    const auto dieNow = [signal](const std::string &, std::uint64_t, std::size_t) { ::raise(signal); };
    const imaging::BuildSink sink{[](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }};
    try {
        if (moment == "first-write" || moment == "auto-write") {
            fat::ImageFile::setWriteProbe(dieNow);
        } else if (moment.rfind("commit-", 0) == 0) {
            const int commit = std::atoi(moment.c_str() + 7);
            auto commits = std::make_shared<int>(0);
            imaging::output::ReplacingFile::setCommitProbe([commits, commit, signal](const std::string &) {
                if ((*commits)++ == commit)
                    ::raise(signal);
            });
        } else {
            return usage();
        }

        if (moment == "auto-write") {
            imaging::VolumeOptions options;
            options.autoSize = true;
            options.type = fat::FatType::Fat32;
            imaging::VolumeImageBuilder builder({}, sink, options);
            builder.build(folder, bin);
        } else if (img.empty()) {
            templateBuilder(sink).build(folder, bin);
        } else {
            imaging::VolumeImageBuilder builder = templateBuilder(sink);
            imaging::create_image_img(builder, sink, folder, "0x08200000", imaging::OutputPaths{bin, img});
        }
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "Error: %s\n", failure.what());
    }
    std::fputs("the build ended without meeting its probe\n", stderr);
    return 4;
}
