#pragma once

#include <string>
#include <string_view>

namespace tessik::test {

// Reads a file of the repository's fixture folder whole; fails the calling test when absent.
std::string read_fixture(std::string_view relative_path);

}  // namespace tessik::test
