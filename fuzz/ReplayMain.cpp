// Replays saved inputs through a fuzz target's entry point, so the normal test run (gcc, no
// libFuzzer) goes over every input that ever crashed a target. Arguments: files or folders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path &place)
{
    std::vector<fs::path> inputs;
    if (fs::is_directory(place)) {
        for (const fs::directory_entry &item : fs::recursive_directory_iterator(place)) {
            if (item.is_regular_file())
                inputs.push_back(item.path());
        }
        std::sort(inputs.begin(), inputs.end());
    } else {
        inputs.push_back(place);
    }
    return inputs;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
        return 2;
    }
    // The entry points may print what the program prints; only this runner's lines matter here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::cerr << "cannot silence standard output; the replay goes on\n";
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!fs::exists(argv[i])) {
            std::cerr << argv[i] << " does not exist\n";
            return 1;
        }
        for (const fs::path &input : inputsIn(argv[i])) {
            std::ifstream in(input, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::cerr << "replaying " << input.string() << " (" << bytes.size() << " bytes)\n";
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::cerr << replayed << " inputs replayed\n";
    return 0;
}
