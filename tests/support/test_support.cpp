/*
 * Gives tests fixture bytes, read unchanged in binary mode, and a time zone that lasts for one
 * scope and is then put back.
 */
#include "test_support.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tessik::test {

std::string read_fixture(std::string_view relative_path)
{
    const std::string path = std::string(TESSIK_FIXTURE_DIR) + "/" + std::string(relative_path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing fixture " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
{
    if (const char* previous = std::getenv("TZ")) {
        // Copied before setenv, which may invalidate the pointer from getenv.
        previous_ = previous;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An empty optional means TZ was unset before, which differs from set but empty.
    if (previous_) {
        ::setenv("TZ", previous_->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace tessik::test
