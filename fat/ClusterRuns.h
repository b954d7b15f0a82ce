#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fat {

// Hands each run of consecutive clusters in a chain to visit(index of its first cluster, length),
// so a chain is read or written in one transfer per run rather than per cluster.
template <typename Visit>
void forEachContiguousRun(const std::vector<std::uint32_t> &clusters, Visit visit)
{
    std::size_t i = 0;
    while (i < clusters.size()) {
        std::size_t run = 1;
        while (i + run < clusters.size() && clusters[i + run] == clusters[i] + run)
            ++run;
        visit(i, run);
        i += run;
    }
}

} // namespace fat
