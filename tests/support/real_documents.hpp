#pragma once

#include <string>
#include <vector>

namespace tessik::test {

// The names of the real documents among the fixtures (the .pdf files of real/), sorted; read one
// with read_fixture("real/" + name).
std::vector<std::string> real_documents();

}  // namespace tessik::test
