/*
 * Ties a folder on disk to an object's lifetime, so tests can write files and leave the cleanup to
 * the destructor.
 */
#include "temporary_directory.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace tessik::test {

TemporaryDirectory::TemporaryDirectory(std::string_view prefix)
    : path_(std::filesystem::temp_directory_path() / (std::string(prefix) + "_" + std::to_string(::getpid())))
{
    std::filesystem::create_directories(path_);
}

TemporaryDirectory::~TemporaryDirectory()
{
    // The error_code overload reports failure without throwing, as an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryDirectory::write(std::string_view name, std::string_view contents) const
{
    const auto file = path_ / name;
    // The temporary stream closes with this statement, so the file is flushed before its path is
    // returned.
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return file;
}

}  // namespace tessik::test
