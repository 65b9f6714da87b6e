/*
 * Checks how read_file turns a path into bytes under max_input_size: the whole content up to the
 * limit, InputTooLarge past it, and InputIo when the system reports a failure. Regular files,
 * whose size is known, are tested beside /dev/zero and a FIFO, which report none and are refused
 * only once one byte past the limit has been read. The fixture supplies the files, the limits and
 * the shared check of a refusal; for the FIFO a second thread writes while the test reads.
 */
#include <tessik/engine/validation.hpp>

#include "temporary_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace tessik::validation {
namespace {

// GoogleTest builds a new fixture object for each test, so every test works in its own
// TemporaryDirectory object.
class ReadFileTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& contents) const
    {
        return directory_.write(name, contents);
    }

    // Changes the input size alone; the other limits keep their defaults.
    static limits::SafetyLimits input_limit(std::uint64_t max_input_size)
    {
        auto limits = limits::SafetyLimits::defaults();
        limits.max_input_size = max_input_size;
        return limits;
    }

    // `actual` is the file's size where that is known, and limit + 1 for a source without one. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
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
    // The limit is inclusive: a file as long as the limit is still accepted.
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
    // Even with a limit of 0 one byte is read, which is how a source with data is told from an
    // empty one.
    expect_too_large(read_file("/dev/zero", input_limit(0)), 1, 0);
}

// Writes `contents` into the pipe until the reader closes it. SIGPIPE is blocked on this thread
// alone, so that the write fails instead of ending the process.
void write_into(const std::filesystem::path& fifo, std::string_view contents)
{
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // Opening a FIFO for writing blocks until a reader opens it, so this function needs a thread
    // of its own beside read_file.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    while (fd >= 0 && !contents.empty()) {
        // A pipe may take only part of the data at a time; what it took is cut from the front and
        // the rest is offered again. Once the reader has closed its end, write returns -1 and the
        // loop stops.
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written <= 0) {
            break;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// A pipe reports no size: what it yields is gathered in blocks and joined, or refused one byte
// past the limit.
TEST_F(ReadFileTest, PipeIsReadWholeAcrossBlocksOrRefusedPastTheLimit)
{
    std::string contents(3 * 1024 * 1024 + 12345, 'a');
    // Puts a digit at every 4093rd byte, taken from the index (0 gives '0', 4093 gives '3', 8186
    // gives '6'), so that blocks lost or joined in the wrong order change the content.
    for (std::size_t index = 0; index < contents.size(); index += 4093) {
        contents[index] = static_cast<char>('0' + index % 10);
    }
    const auto fifo = directory_.path() / "pipe";
    for (const std::uint64_t limit : {std::uint64_t{contents.size()}, std::uint64_t{contents.size() - 1}}) {
        // mkfifo fails on an existing path, so each pass removes the pipe at its end.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { write_into(fifo, contents); });
        const auto result = read_file(fifo, input_limit(limit));
        // Joined before the assertions, because a failed ASSERT returns at once and destroying a
        // thread that is still joinable ends the process.
        writer.join();
        std::filesystem::remove(fifo);
        if (limit == contents.size()) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MB.
            EXPECT_TRUE(*result == contents);
        } else {
            expect_too_large(result, limit + 1, limit);
        }
    }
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
    // An empty file is within a limit of 0 and gives an empty string, not an error.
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
    // Here the failure comes from reading, not from opening, yet it arrives as the same InputIo
    // error with the system's code.
    EXPECT_EQ(directory.error().get_if<error::InputIo>()->code, std::error_code(EISDIR, std::system_category()));
}

}  // namespace
}  // namespace tessik::validation
