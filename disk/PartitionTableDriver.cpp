#include "PartitionTableDriver.h"

#include "GptDriver.h"
#include "MbrDriver.h"

namespace disk {
namespace {

const GptDriver gptDriver;
const MbrDriver mbrDriver;

} // namespace

const PartitionTableDriver &tableDriver(TableKind kind)
{
    switch (kind) {
    case TableKind::Gpt: return gptDriver;
    case TableKind::Mbr: return mbrDriver;
    }
    return gptDriver;
}

std::vector<const PartitionTableDriver *> tableDrivers()
{
    // GPT first: its protective MBR would otherwise read as an MBR of one partition.
    return {&gptDriver, &mbrDriver};
}

} // namespace disk
