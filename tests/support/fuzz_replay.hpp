#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::test {

// The files (path, bytes) of the named folders of tests/fixtures/ and of fuzz/seeds/, in a stable
// order; folders that do not exist are skipped.
std::vector<std::pair<std::string, std::string>> fuzz_replay_inputs(std::initializer_list<std::string_view> fixture_folders,
                                                                    std::initializer_list<std::string_view> seed_folders);

}  // namespace tessik::test
