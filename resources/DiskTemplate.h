#pragma once

#include <cstdint>
#include <vector>

// The blank FAT16 volume every build starts from, built from its tables: the window embeds these
// bytes as a resource, and the command line, which has no resources, takes them from here.
std::vector<std::uint8_t> blankVolumeTemplate();
