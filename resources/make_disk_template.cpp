// Writes the blank FAT16 volume template that the window embeds as a resource.
// Usage: make_disk_template OUTPUT

#include "DiskTemplate.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void save(const std::vector<std::uint8_t> &bytes, const std::string &path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_disk_template OUTPUT\n";
        return 2;
    }
    try {
        save(blankVolumeTemplate(), argv[1]);
    } catch (const std::exception &e) {
        std::cerr << "make_disk_template: " << e.what() << '\n';
        std::remove(argv[1]); // a half-written template must not look up to date to the build
        return 1;
    }
    return 0;
}
