/*
 * Lists the PDF files lying directly in one fixture folder by bare file name.
 */
#include "real_documents.hpp"

#include <algorithm>
#include <filesystem>

namespace tessik::test {

std::vector<std::string> real_documents()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TESSIK_FIXTURE_DIR) / "real")) {
        if (entry.path().extension() == ".pdf") {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory iteration has no specified order, so sorting keeps the result the same between
    // runs.
    std::ranges::sort(names);
    return names;
}

}  // namespace tessik::test
