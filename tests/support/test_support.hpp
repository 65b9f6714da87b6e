#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessik::test {

// Reads a file of the repository's fixture folder whole; fails the calling test when absent.
std::string read_fixture(std::string_view relative_path);

// Sets the host's time zone (a POSIX rule, so no zone database is needed) for one scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace tessik::test
