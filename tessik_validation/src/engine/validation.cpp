#include <tessik/engine/validation.hpp>

#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/model_plan.hpp>
#include <tessik/intake/loaded_document.hpp>
#include <tessik/intake/validation_preparation.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_nested.hpp>
#include <tessik/findings.hpp>
#include <tessik/pdf/spare_buffers.hpp>
#include <tessik/work_ledger.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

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
// What a source yields beyond the size it reported is gathered in blocks of this size.
constexpr std::size_t read_block = std::size_t{1} << 20;

// Reads into `buffer` from its current size up to `size` bytes, or to the end of the file. The
// bytes go straight into the string's storage, which is not cleared first. The count handed to
// the operation can be the grown capacity (g++ 12), so `size` bounds the read.
ValidationResult<bool> fill(int fd, std::string& buffer, std::size_t size)
{
    while (buffer.size() < size) {
        const std::size_t filled = buffer.size();
        ssize_t got = 0;
        buffer.resize_and_overwrite(size, [&](char* data, std::size_t) {
            got = ::read(fd, data + filled, size - filled);
            return filled + (got > 0 ? static_cast<std::size_t>(got) : 0);
        });
        if (got < 0 && errno != EINTR) {
            return std::unexpected(last_os_error());
        }
        if (got == 0) {
            return false;  // the end of the file
        }
    }
    return true;
}

// Joins the blocks into one string of `total` bytes, letting each block go once it is copied,
// so that at most one block is held twice.
std::string joined(std::vector<std::string>& blocks, std::size_t total)
{
    std::string whole;
    whole.resize_and_overwrite(total, [&](char* data, std::size_t) {
        std::size_t at = 0;
        for (auto& block : blocks) {
            std::copy(block.begin(), block.end(), data + at);
            at += block.size();
            std::string().swap(block);
        }
        return at;
    });
    return whole;
}

// Reads until the end of the file, refusing it once it yields more than `max_input_size` bytes.
// `expected_size` (the size the file reported) sizes the first buffer so that a regular file is
// read into one buffer. What arrives beyond it (a pipe, a device, a growing file) is read in
// blocks and joined only when the end came within the limit: no buffer is ever regrown and
// copied, and a source over the limit holds at most one byte more than the limit when it is
// refused.
ValidationResult<std::string> read_capped(int fd, std::uint64_t expected_size, std::uint64_t max_input_size)
{
    const std::uint64_t largest =
        std::min<std::uint64_t>(read_cap(max_input_size), std::numeric_limits<std::size_t>::max());
    // One byte more than reported, so the end of the file shows without a second buffer.
    const auto first = static_cast<std::size_t>(
        std::min<std::uint64_t>(largest, std::max<std::uint64_t>(expected_size, read_chunk - 1) + 1));
    std::vector<std::string> blocks(1);
    // An earlier input buffer of the thread that holds the file, whose pages are mapped already
    // (see shared_string()); a smaller one stays a spare rather than being grown and freed.
    blocks.front() = pdf::spare_buffers::take<std::string>(first);
    if (blocks.front().capacity() < first) {
        pdf::spare_buffers::give(std::move(blocks.front()));
        blocks.front() = std::string();
    }
    std::size_t total = 0;
    for (std::size_t size = first;;
         size = static_cast<std::size_t>(std::min<std::uint64_t>(largest - total, read_block))) {
        auto more = fill(fd, blocks.back(), size);
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        total += blocks.back().size();
        if (!*more || total == largest) {
            break;
        }
        blocks.emplace_back();
    }
    if (total > max_input_size) {
        return input_too_large<std::string>(total, max_input_size);
    }
    if (blocks.size() == 1) {
        return std::move(blocks.front());
    }
    return joined(blocks, total);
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

    return read_capped(file.get(), reported, limits.max_input_size);
}

report::ValidationReport validate_document(model::PdfDocument document, model::InspectionSummary inspections,
                                           report::ValidationProfile profile, ValidationMode mode)
{
    auto failures = collect_validation_failures(document, inspections, profile, mode, std::nullopt);
    return finish_report(std::move(document), profile, std::move(failures), report::implemented_check_count(profile));
}

namespace {

ValidationResult<report::ValidationReport> validate_metered(const pdf::InputBytes& bytes,
                                                            std::optional<report::ValidationProfile> profile,
                                                            work_ledger::WorkLedger& work, ValidationMode mode)
{
    auto preparation = model::PdfDocument::prepare_for_validation(bytes, work);
    if (!preparation) {
        return std::unexpected(ValidationError(std::move(preparation.error())));
    }
    const auto applied = applied_profile(profile, *preparation);
    if (!applied) {
        return std::unexpected(applied.error());
    }
    profile = *applied;
    NestedValidations nesting;
    NestedFileChecker embedded_files(nesting, work);
    model::InspectionPlan plan = model::InspectionPlan::for_profile(*profile);
    auto inspected = model::into_inspections(std::move(*preparation), bytes.view(), work, plan, embedded_files);
    if (!inspected) {
        return std::unexpected(ValidationError(std::move(inspected.error())));
    }
    return validate_document(std::move(inspected->document), std::move(inspected->inspections), *profile, mode);
}

}  // namespace

ValidationResult<report::ValidationReport> validate_bytes_with_mode(pdf::InputBytes bytes,
                                                                    std::optional<report::ValidationProfile> profile,
                                                                    const limits::SafetyLimits& limits,
                                                                    ValidationMode mode)
{
    work_ledger::WorkLedger work(limits);
    return validate_bytes_with_mode(std::move(bytes), profile, work, mode);
}

ValidationResult<report::ValidationReport> validate_bytes_with_mode(pdf::InputBytes bytes,
                                                                    std::optional<report::ValidationProfile> profile,
                                                                    work_ledger::WorkLedger& work,
                                                                    ValidationMode mode, bool reuse_repeated_work)
{
    // `bytes` stays alive to the end: the document may keep only a repaired copy.
    work_ledger::DocumentMemo memo(work, reuse_repeated_work);
    const findings::ChargedFindings charged_findings(work.read_meter().get());
    return work_ledger::unless_meter_exhausted(work, validate_metered(bytes, profile, work, mode));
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

ValidationResult<report::ValidationProfile> applied_profile(std::optional<report::ValidationProfile> profile,
                                                            const model::ValidationPreparation& preparation)
{
    auto applied = chosen_profile(profile, preparation.normalized);
    if (!applied || *applied != report::ValidationProfile::PdfUa1) {
        return applied;
    }
    if (preparation.normalized.encrypted_content_unavailable) {
        // Built in place, as input_too_large is, for GCC 12's sake.
        return ValidationResult<report::ValidationProfile>(
            std::unexpect, PdfError::parse_detail("the document needs a password: it is encrypted, and without the "
                                                  "password none of its objects can be decrypted"));
    }
    // An unread object that nothing refers to is met by no check; one that something refers to
    // would be judged as missing.
    const pdf::UnreadObject* referred = model::referred_unread_object(preparation.document);
    if (referred == nullptr) {
        return applied;
    }
    const pdf::UnreadObject& first = *referred;
    // Built in place, as input_too_large is, for GCC 12's sake.
    return ValidationResult<report::ValidationProfile>(
        std::unexpect, PdfError::parse(pdf::Error{pdf::ErrorKind::InvalidIndirectObject,
                                                  fmt::format("object {} {} could not be read: {}", first.id.number,
                                                              first.id.generation, first.error.message)}));
}

ValidationResult<report::ValidationReport> validate_pdf_bytes(std::string_view bytes, const ValidationOptions& options)
{
    return validate_pdf_bytes(pdf::InputBytes::lent(bytes), options);
}

}  // namespace tessik::validation
