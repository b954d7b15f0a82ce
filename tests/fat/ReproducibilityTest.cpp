// The same folder with the same modification times always builds the same bytes: entries are
// visited in name order and take their dates from the host's modification times.
#include "FatTestSupport.h"

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using namespace fattest;

// Access and modification time get the same whole second. The ASSERT only returns from this
// helper: the calling test goes on, marked as failed.
void setTime(const fs::path &path, std::time_t when)
{
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Reads the short entry of `name` in the root directory of a template-based image.
Bytes rootShortEntry(const fs::path &image, const std::string &shortName)
{
    const Bytes bytes = readHostFile(image);
    // The root directory fills these 16,384 bytes: 512 slots of 32 bytes each. The short name sits
    // in a slot's first 11 bytes, blank-padded and without its dot, so STAMPED.TXT is looked up as
    // "STAMPED TXT".
    for (std::size_t slot = 237568; slot < 253952; slot += 32) {
        if (std::equal(shortName.begin(), shortName.end(), bytes.begin() + static_cast<long>(slot)))
            return Bytes(bytes.begin() + static_cast<long>(slot), bytes.begin() + static_cast<long>(slot) + 32);
    }
    // Empty means no slot matched; callers must check the size before they index into the entry.
    return {};
}

std::uint16_t get16(const Bytes &entry, std::size_t offset)
{
    // FAT stores numbers low byte first: the bytes A6 50 read as 0x50A6.
    return static_cast<std::uint16_t>(entry[offset] | (entry[offset + 1] << 8));
}

class Reproducibility : public ::testing::Test
{
protected:
    void makeTree()
    {
        // Written in reverse name order, so a copy in enumeration order would differ.
        for (int n = 30; n >= 0; --n)
            writeHostFile(source / "files" / ("file number " + std::to_string(n) + ".txt"),
                          patternBytes(static_cast<std::size_t>(n) * 300, static_cast<unsigned>(n)),
                          localTime(2020, 5, 6, 7, 8, n));
        writeHostFile(source / "zeta/deep/z.bin", patternBytes(5000, 99), localTime(2021, 1, 2, 3, 4, 5));
        writeHostFile(source / "Alpha.txt", patternBytes(10, 98), localTime(2019, 12, 31, 23, 59, 58));
        // A generated short name here must step around its sibling's name the same way each time.
        writeHostFile(source / "reports/report~1.txt", patternBytes(20, 97), localTime(2021, 3, 4, 5, 6, 7));
        writeHostFile(source / "reports/ReportForJanuary.txt", patternBytes(21, 96), localTime(2021, 3, 4, 5, 6, 8));
        fs::create_directories(source / "empty folder");
        // Comes after every write, since creating a file in a folder changes that folder's
        // modification time.
        for (const char *folder : {"files", "zeta/deep", "zeta", "empty folder"})
            setTime(source / folder, localTime(2022, 2, 2, 2, 2, 2));
    }

    TempDir source;
    // Images go here, outside the source tree, so the first build's output cannot become input of
    // the second.
    TempDir work;
};

TEST_F(Reproducibility, TwoBuildsOfTheSameTreeAreByteIdentical)
{
    makeTree();
    buildImage(source.path(), work / "first.bin");
    buildImage(source.path(), work / "second.bin");
    EXPECT_EQ(readHostFile(work / "first.bin"), readHostFile(work / "second.bin"));
}

TEST_F(Reproducibility, EntriesComeInNameOrder)
{
    makeTree();
    buildImage(source.path(), work / "image.bin");
    const fat::Volume volume((work / "image.bin").string(), fat::Volume::Access::ReadOnly);
    std::vector<std::string> listed;
    for (const fat::DirectoryEntry &entry : volume.list("./files"))
        listed.push_back(entry.name);
    // Plain byte order, in which "file number 10.txt" comes before "file number 2.txt". The count
    // below matters too: an empty listing would equal its sorted copy.
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed.size(), 31u);
    EXPECT_EQ(listed, sorted);
}

// The numbers are what the volume should hold, which differs from `modified` where that lies
// outside the years FAT can store.
struct StampCase
{
    std::string label;
    std::time_t modified;
    int year, month, day, hour, minute, second;
};

void PrintTo(const StampCase &stamp, std::ostream *out)
{
    *out << stamp.label;
}

class Timestamps : public Reproducibility, public ::testing::WithParamInterface<StampCase>
{
};

TEST_P(Timestamps, CreationWriteAndAccessDatesComeFromTheModificationTime)
{
    writeHostFile(source / "STAMPED.TXT", patternBytes(10, 1), GetParam().modified);
    buildImage(source.path(), work / "image.bin");
    const Bytes entry = rootShortEntry(work / "image.bin", "STAMPED TXT");
    ASSERT_EQ(entry.size(), 32u);
    const StampCase &c = GetParam();
    // Seven bits of years since 1980, four of month, five of day: 6 May 2020 gives 40 << 9 | 5 <<
    // 5 | 6 = 0x50A6.
    const std::uint16_t date = static_cast<std::uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
    // Seconds are stored halved to fit five bits: 07:08:09 gives 7 << 11 | 8 << 5 | 4 = 0x3904,
    // which alone reads back as 07:08:08.
    const std::uint16_t time = static_cast<std::uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    EXPECT_EQ(get16(entry, 16), date) << "creation date";
    EXPECT_EQ(get16(entry, 18), date) << "access date";
    EXPECT_EQ(get16(entry, 24), date) << "write date";
    EXPECT_EQ(get16(entry, 14), time) << "creation time";
    EXPECT_EQ(get16(entry, 22), time) << "write time";
    // The creation time's lost odd second is kept here as 100 hundredths; the write time has no
    // such byte.
    EXPECT_EQ(entry[13], (c.second % 2) * 100) << "creation hundredths";
}

INSTANTIATE_TEST_SUITE_P(
    Times, Timestamps,
    ::testing::Values(StampCase{"OddSecond", localTime(2020, 5, 6, 7, 8, 9), 2020, 5, 6, 7, 8, 9},
                      StampCase{"EvenSecond", localTime(1999, 12, 31, 23, 59, 58), 1999, 12, 31, 23, 59, 58},
                      StampCase{"BeforeFatTimeBegins", localTime(1975, 6, 1, 12, 0, 0), 1980, 1, 1, 0, 0, 0},
                      StampCase{"AfterFatTimeEnds", localTime(2200, 6, 1, 12, 0, 0), 2107, 12, 31, 23, 59, 59}),
    [](const ::testing::TestParamInfo<StampCase> &row) { return row.param.label; });

} // namespace
