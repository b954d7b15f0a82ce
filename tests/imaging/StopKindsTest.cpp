// A build that stops says what kind of failure stopped it, whether the engine, the host or the
// builder itself found it: the front ends branch on the kind, the sentence is for people.
#include "FatTestSupport.h"

#include "FirmwareImageBuilder.h"
#include "VolumeImageBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

using namespace fattest;

// One way to make a build stop, and the kind it has to report. The members after `expected` have
// defaults, so a row names them only when it uses the firmware command, writes elsewhere or gives
// a bad address.
struct StopCase
{
    // Ends up as the last part of the GoogleTest name, so it has to be unique and made of letters
    // and digits.
    std::string name;
    // Makes the tree in `tree`, or whatever else the case needs in `work`; changes the options.
    std::function<void(const fs::path &work, const fs::path &tree, imaging::VolumeOptions &options)> make;
    fat::ErrorKind expected;
    bool firmware = false;   // through the command that also makes the firmware image
    // Relative to the case's work folder; the folder it names need not exist.
    std::string output = "out.bin";
    // Read only when `firmware` is true, since the plain build takes no address.
    std::string address = "0x08000000";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// StopCase; without it a failing row would be printed as raw bytes.
void PrintTo(const StopCase &row, std::ostream *out)
{
    *out << row.name;
}

// For the rows whose failure comes from the output path or the address and not from the tree or
// the options.
void nothingMore(const fs::path &, const fs::path &, imaging::VolumeOptions &) {}

// The rows are built on the first call, which the suite's instantiation at the end makes.
const std::vector<StopCase> &cases()
{
    static const std::vector<StopCase> all{
        {"FolderMissing", [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) { fs::remove_all(tree); },
         fat::ErrorKind::NotFound},
        {"FolderIsAFile",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) {
             // The test has already made the tree a folder with index.html in it, so that has to
             // go before a file can take its path.
             fs::remove_all(tree);
             writeHostFile(tree, patternBytes(10, 1));
         },
         fat::ErrorKind::WrongType},
        {"NameFatCannotHold",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) { writeHostFile(tree / "a:b", {}); },
         fat::ErrorKind::NameRefused},
        // The template already holds it.
        {"NameAlreadyInTheVolume",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) {
             writeHostFile(tree / "System Volume Information" / "WPSettings.dat", {});
         },
         fat::ErrorKind::Exists},
        {"TreeLargerThanTheVolume",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) {
             writeHostFile(tree / "big.bin", {});
             // 126,877,696 bytes for this one file.
             fs::resize_file(tree / "big.bin", 121 * 1024 * 1024);   // sparse: nothing is read
         },
         fat::ErrorKind::NoSpace},
        {"FileOfFourGiB",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) {
             writeHostFile(tree / "huge.bin", {});
             // 4,294,967,296 bytes is one more than the 32-bit size field of a FAT entry can hold.
             // The literal is widened first because 4 << 30 does not fit a 32-bit int. The
             // expected kind is TooLarge and not NoSpace, although a far smaller file already
             // overfills the volume in the row above.
             fs::resize_file(tree / "huge.bin", std::uint64_t{4} << 30);
         },
         fat::ErrorKind::TooLarge},
        {"OutputIsAFifo",
         [](const fs::path &work, const fs::path &, imaging::VolumeOptions &) {
             // A failed ASSERT leaves only this lambda; the test body would go on and then miss
             // its expected kind. The name has to match the default of `output`.
             ASSERT_EQ(::mkfifo((work / "out.bin").c_str(), 0600), 0);
         },
         fat::ErrorKind::WrongType},
        {"OutputFolderMissing", nothingMore, fat::ErrorKind::HostIo, false, "missing/out.bin"},
        {"TemplateThatIsNoVolume",
         [](const fs::path &work, const fs::path &, imaging::VolumeOptions &options) {
             writeHostFile(work / "blank.bin", patternBytes(4096, 3));
             // The builder is also given a good template through its callback, so this row passes
             // only if the path in the options is the one used.
             options.templatePath = (work / "blank.bin").string();
         },
         fat::ErrorKind::NotAVolume},
        {"AutoSizeWithFreeSpaceBesideTheTree",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &options) {
             // 102400 bytes take 200 clusters of 512, and the free space of 2,048,000 bytes takes
             // 4000. FAT12 holds at most 4084 clusters, so each fits alone but the two together,
             // 4200, do not.
             writeHostFile(tree / "zeros.bin", Bytes(102400, 0));
             options.autoSize = true;
             options.type = fat::FatType::Fat12;
             options.clusterBytes = 512;
             options.freeBytes = 2000 * 1024;
         },
         fat::ErrorKind::NoSpace},
        {"FirmwareCommandNameFatCannotHold",
         [](const fs::path &, const fs::path &tree, imaging::VolumeOptions &) { writeHostFile(tree / "a:b", {}); },
         fat::ErrorKind::NameRefused, true},
        {"FirmwareCommandAddressRejected", nothingMore, fat::ErrorKind::BadSetting, true, "out.bin", "0x07000000"},
        {"FirmwareCommandIntoTheVolumeImage", nothingMore, fat::ErrorKind::BadSetting, true, "out.img"},
    };
    return all;
}

class StopKinds : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(StopKinds, TheResultCarriesTheKind)
{
    const StopCase &row = GetParam();
    TempDir work;
    const fs::path tree = work / "tree";
    writeHostFile(tree / "index.html", patternBytes(100, 2));
    imaging::VolumeOptions options;
    // Runs after the tree exists, because some rows remove or replace it, and before the builder
    // is made, because rows also change the options handed to it.
    row.make(work.path(), tree, options);
    const std::string output = (work / row.output).string();
    imaging::VolumeImageBuilder builder([] { return std::optional<imaging::VolumeImageBuilder::Bytes>(templateBytes()); },
                               imaging::BuildSink{[](const std::string &) {}}, options);

    // The two commands return different result types; the kind from either lands here, so one
    // check serves both.
    std::optional<fat::ErrorKind> kind;
    if (row.firmware) {
        // The image path is always out.img, so the row that sets `output` to out.img asks for both
        // results in the same file.
        const imaging::FirmwareCommandResult result = imaging::create_image_img(builder, imaging::BuildSink{[](const std::string &) {}},
                                                              tree.string(), row.address,
                                                              imaging::OutputPaths{output, (work / "out.img").string()});
        ASSERT_FALSE(result.succeeded());
        kind = result.stopKind();
    } else {
        const imaging::VolumeBuildResult result = builder.build(tree.string(), output);
        ASSERT_FALSE(result.complete);
        ASSERT_FALSE(result.stopReasons.empty());
        kind = result.stopKind;
    }
    // Tells a failure without a kind from one with the wrong kind, and has to stop the test, since
    // the next line dereferences the optional.
    ASSERT_TRUE(kind.has_value()) << "the failure lost its kind";
    EXPECT_EQ(*kind, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, StopKinds, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<StopCase> &row) { return row.param.name; });

} // namespace
