/*
 * Picks the one FAT partition of an opened disk that the user's text names, or the only one there
 * is when the caller allows that. Candidates are gathered in table order, then exactly one match
 * is returned and anything else throws. The result refers into the image's regions, so the image
 * must outlive it.
 */
#include "PartitionChoice.h"

#include "Error.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace images {
namespace {

// At most nine digits, so the value, 999999999 at most, cannot overflow std::stoul; a longer run
// of digits is matched as text.
bool isNumber(const std::string &text)
{
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Labels and type names are matched as a person types them: FAT stores labels in capitals.
bool sameIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool fits(const ImageRegion &region, const std::string &wanted)
{
    // Digits mean a partition number and nothing else: "2" never matches a partition named or
    // labelled 2.
    if (isNumber(wanted))
        return region.partition->number == std::stoul(wanted);
    return region.partition->name == wanted || sameIgnoringCase(region.content.label, wanted)
        || (!region.partition->typeName.empty() && sameIgnoringCase(region.partition->typeName, wanted));
}

std::string numbersOf(const std::vector<const ImageRegion *> &regions)
{
    std::string numbers;
    for (const ImageRegion *region : regions)
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(region->partition->number);
    return numbers.empty() ? std::string("none") : numbers;
}

// Checked only after the choice, so a partition cut short still counts as a candidate and can make
// a text ambiguous.
const ImageRegion &wholeOne(const OpenedImage &image, const ImageRegion &chosen)
{
    if (chosen.cutShort())
        throw fat::Error(fat::ErrorKind::DamagedVolume, disk::partitionHeading(*chosen.partition) + " of " + image.path
                             + " is " + disk::cutShortText(*image.table, *chosen.partition));
    return chosen;
}

} // namespace

const ImageRegion &chooseFatPartition(const OpenedImage &image, const PartitionChoice &choice)
{
    std::vector<const ImageRegion *> fatPartitions, fitting;
    for (const ImageRegion &region : image.regions) {
        // Every region kept has a partition, which the helpers dereference without checking.
        if (!region.partition || !region.holdsFat())
            continue;
        fatPartitions.push_back(&region);
        if (!choice.wanted.empty() && fits(region, choice.wanted))
            fitting.push_back(&region);
    }
    if (choice.wanted.empty() && choice.takeTheOnlyOne && fatPartitions.size() == 1)
        return wholeOne(image, *fatPartitions.front());
    if (fitting.size() == 1)
        return wholeOne(image, *fitting.front());
    // A label "DATA" on partitions 1 and 3 makes "data" fit both, and the message lists "1, 3".
    if (fitting.size() > 1)
        throw fat::Error(fat::ErrorKind::BadUsage, "--partition " + choice.wanted + " fits partitions "
                             + numbersOf(fitting) + " of " + image.path + ": name one by its number");
    const std::string sentence = image.path + " is a disk image; its FAT partitions are " + numbersOf(fatPartitions);
    throw fat::Error(fat::ErrorKind::NotFound, sentence
                         + (choice.wanted.empty() ? ": name one with --partition N" : ", not " + choice.wanted));
}

} // namespace images
