#include <tessik/engine/validation.hpp>

#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/model_plan.hpp>
#include <tessik/intake/validation_preparation.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_nested.hpp>
#include <tessik/pdf/spare_buffers.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace tessik::validation {

namespace {

ValidationError last_os_error() { return error::InputIo{std::error_code(errno, std::system_category())}; }

// The refusal of an input over the size limit. It is built in place: GCC 12 warns that a variant
// moved through std::unexpected may be used uninitialized, which it cannot be.
template <typename Value>
ValidationResult<Value> input_too_large(std::uint64_t actual, std::uint64_t limit)
{
    return ValidationResult<Value>(std::unexpect, PdfError(error::InputTooLarge{actual, limit}));
}

// Closes the descriptor on every path out of read_file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The reader stops one byte past the limit, so an oversized input is told apart from one that
// fits exactly; the unlimited setting stays unlimited.
std::uint64_t read_cap(std::uint64_t max_input_size)
{
    return max_input_size == std::numeric_limits<std::uint64_t>::max() ? max_input_size : max_input_size + 1;
}

constexpr std::size_t read_chunk = std::size_t{1} << 16;

// Reads until the end of the file or until `cap` bytes have arrived. `expected_size` (the size
// the file reported) sizes the first buffer so that a regular file is read without regrowing.
ValidationResult<std::string> read_capped(int fd, std::uint64_t expected_size, std::uint64_t cap)
{
    const std::uint64_t largest = std::min<std::uint64_t>(cap, std::numeric_limits<std::size_t>::max());
    std::size_t room = 0;
    // One byte more than reported, so the end of the file shows without a second buffer.
    std::uint64_t target = std::min<std::uint64_t>(largest, std::max<std::uint64_t>(expected_size, read_chunk - 1) + 1);
    // An earlier input buffer of the thread that holds the file, whose pages are mapped already
    // (see shared_string()); a smaller one stays a spare rather than being grown and freed.
    std::string buffer = pdf::spare_buffers::take<std::string>(static_cast<std::size_t>(target));
    if (buffer.capacity() < target) {
        pdf::spare_buffers::give(std::move(buffer));
        buffer = std::string();
    }
    while (buffer.size() < largest) {
        const std::size_t filled = buffer.size();
        if (filled == room) {
            const std::uint64_t grown = std::max<std::uint64_t>(target, std::uint64_t{filled} * 2);
            room = static_cast<std::size_t>(std::min(largest, grown));
        }
        // The bytes are read straight into the string's storage, which is not cleared first. The
        // count handed to the operation can be the grown capacity (g++ 12), so room bounds the read.
        ssize_t got = 0;
        buffer.resize_and_overwrite(room, [&](char* data, std::size_t) {
            got = ::read(fd, data + filled, room - filled);
            return filled + (got > 0 ? static_cast<std::size_t>(got) : 0);
        });
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        if (got == 0) {
            break;
        }
        target = 0;
    }
    return buffer;
}

}  // namespace

ValidationResult<std::string> read_file(const std::filesystem::path& path, const limits::SafetyLimits& limits)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    const FileDescriptor file(fd);

    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return std::unexpected(last_os_error());
    }
    const auto reported = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    if (reported > limits.max_input_size) {
        return input_too_large<std::string>(reported, limits.max_input_size);
    }

    auto bytes = read_capped(file.get(), reported, read_cap(limits.max_input_size));
    if (bytes && bytes->size() > limits.max_input_size) {
        return input_too_large<std::string>(bytes->size(), limits.max_input_size);
    }
    return bytes;
}

report::ValidationReport validate_document(model::PdfDocument document, model::InspectionSummary inspections,
                                           report::ValidationProfile profile, ValidationMode mode)
{
    auto failures = collect_validation_failures(document, inspections, profile, mode, std::nullopt);
    return finish_report(std::move(document), profile, std::move(failures), report::implemented_check_count(profile));
}

ValidationResult<report::ValidationReport> validate_bytes_with_mode(pdf::InputBytes bytes,
                                                                    std::optional<report::ValidationProfile> profile,
                                                                    const limits::SafetyLimits& limits,
                                                                    ValidationMode mode)
{
    // `bytes` stays alive to the end: the document may keep only a repaired copy.
    auto preparation = model::PdfDocument::prepare_for_validation(bytes, limits);
    if (!preparation) {
        return std::unexpected(ValidationError(std::move(preparation.error())));
    }
    const auto applied = chosen_profile(profile, preparation->normalized);
    if (!applied) {
        return std::unexpected(applied.error());
    }
    profile = *applied;
    NestedValidations nesting;
    NestedFileChecker embedded_files(nesting, limits);
    auto inspected = model::into_inspections(std::move(*preparation), bytes.view(), limits,
                                             model::InspectionPlan::for_profile(*profile), embedded_files);
    if (!inspected) {
        return std::unexpected(ValidationError(std::move(inspected.error())));
    }
    return validate_document(std::move(inspected->document), std::move(inspected->inspections), *profile, mode);
}

ValidationResult<report::ValidationReport> validate_pdf(const std::filesystem::path& path,
                                                        const ValidationOptions& options)
{
    auto bytes = read_file(path, options.limits);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    auto report = validate_bytes_with_mode(pdf::spare_buffers::shared_string(std::move(*bytes)), options.profile,
                                           options.limits, ValidationMode::Exhaustive);
    if (!report) {
        return report;
    }
    return std::move(*report).with_source(path);
}

ValidationResult<report::ValidationReport> validate_pdf_bytes(pdf::InputBytes bytes, const ValidationOptions& options)
{
    return validate_bytes_with_mode(std::move(bytes), options.profile, options.limits, ValidationMode::Exhaustive);
}

ValidationResult<report::ValidationProfile> chosen_profile(std::optional<report::ValidationProfile> profile,
                                                           const model::PdfDocument& document)
{
    // An explicit profile wins; the declaration is then not read at all.
    if (profile) {
        return *profile;
    }
    return report::declared_profile(document);
}

ValidationResult<report::ValidationReport> validate_pdf_bytes(std::string_view bytes, const ValidationOptions& options)
{
    return validate_pdf_bytes(pdf::InputBytes::lent(bytes), options);
}

}  // namespace tessik::validation
