#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessik::test {

// A directory of its own under the system's temporary folder, removed with everything in it
// when the object goes. The name joins the prefix and the process id, so parallel test
// processes never share one.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix);
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::filesystem::path& path() const { return path_; }

    // Writes a file of these bytes into the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

}  // namespace tessik::test
