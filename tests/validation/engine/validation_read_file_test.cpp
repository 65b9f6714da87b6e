#include <tessik/engine/validation.hpp>

#include "temporary_directory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tessik::validation {
namespace {

class ReadFileTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& contents) const
    {
        return directory_.write(name, contents);
    }

    static limits::SafetyLimits input_limit(std::uint64_t max_input_size)
    {
        auto limits = limits::SafetyLimits::defaults();
        limits.max_input_size = max_input_size;
        return limits;
    }

    static void expect_too_large(const ValidationResult<std::string>& result, std::uint64_t actual, std::uint64_t limit)
    {
        ASSERT_FALSE(result.has_value());
        const auto* pdf = result.error().get_if<PdfError>();
        ASSERT_NE(pdf, nullptr) << result.error().message();
        EXPECT_EQ(pdf->value(), PdfError::Variant(error::InputTooLarge{actual, limit}));
        EXPECT_EQ(result.error().kind(), ValidationErrorKind::SafetyLimit);
    }

    test::TemporaryDirectory directory_{"tessik_read_file"};
};

TEST_F(ReadFileTest, FileOfExactlyTheLimitIsReadWhole)
{
    const std::string contents = "%PDF-1.7\nten bytes!";
    const auto path = write("exact.pdf", contents);
    const auto result = read_file(path, input_limit(contents.size()));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, contents);
}

TEST_F(ReadFileTest, FileOneByteOverTheLimitIsRefusedWithItsSize)
{
    const std::string contents(4097, 'x');
    const auto path = write("over.pdf", contents);
    expect_too_large(read_file(path, input_limit(4096)), 4097, 4096);
}

TEST_F(ReadFileTest, SourceThatReportsNoSizeIsCutOneBytePastTheLimit)
{
    // A character device reports size 0 and never ends.
    expect_too_large(read_file("/dev/zero", input_limit(100000)), 100001, 100000);
    expect_too_large(read_file("/dev/zero", input_limit(0)), 1, 0);
}

TEST_F(ReadFileTest, UnlimitedReadsLargeFilesWhole)
{
    // Larger than the first read buffer of an unsized source, so the buffer must grow.
    std::string contents(300000, 'a');
    contents.back() = 'z';
    const auto path = write("large.pdf", contents);
    const auto result = read_file(path, limits::SafetyLimits::unlimited());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, contents);
    const auto empty = read_file(write("empty.pdf", ""), input_limit(0));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST_F(ReadFileTest, OpeningFailuresAreInputErrorsWithTheSystemCode)
{
    const auto missing = read_file(directory_.path() / "missing.pdf", limits::SafetyLimits::defaults());
    ASSERT_FALSE(missing.has_value());
    const auto* io = missing.error().get_if<error::InputIo>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->code, std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(missing.error().kind(), ValidationErrorKind::InputIo);

    // A directory opens but cannot be read.
    const auto directory = read_file(directory_.path(), limits::SafetyLimits::defaults());
    ASSERT_FALSE(directory.has_value());
    ASSERT_NE(directory.error().get_if<error::InputIo>(), nullptr);
    EXPECT_EQ(directory.error().get_if<error::InputIo>()->code, std::error_code(EISDIR, std::system_category()));
}

}  // namespace
}  // namespace tessik::validation
