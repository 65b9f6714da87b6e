/*
 * Turns folder names into paths under the fixture directory, gathers the regular files directly
 * inside them, sorts the paths and reads each file whole into memory.
 */
#include "fuzz_replay.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tessik::test {

std::vector<std::pair<std::string, std::string>> fuzz_replay_inputs(std::initializer_list<std::string_view> fixture_folders,
                                                                    std::initializer_list<std::string_view> seed_folders)
{
    const std::filesystem::path fixtures = TESSIK_FIXTURE_DIR;
    std::vector<std::filesystem::path> directories;
    for (const std::string_view folder : fixture_folders) {
        directories.push_back(fixtures / folder);
    }
    for (const std::string_view folder : seed_folders) {
        directories.push_back(fixtures / ".." / ".." / "fuzz" / "seeds" / folder);
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& directory : directories) {
        // directory_iterator throws for a missing folder, so the test comes first. Subfolders are
        // not descended into.
        if (std::filesystem::is_directory(directory)) {
            for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                if (entry.is_regular_file()) {
                    paths.push_back(entry.path());
                }
            }
        }
    }
    // Directory iteration has no specified order, so the full paths are sorted before reading.
    std::sort(paths.begin(), paths.end());
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& path : paths) {
        // Binary mode keeps line ends untouched. A file that cannot be opened still gets an entry,
        // with empty bytes.
        std::ifstream in(path, std::ios::binary);
        inputs.emplace_back(path.string(), std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    return inputs;
}

}  // namespace tessik::test
