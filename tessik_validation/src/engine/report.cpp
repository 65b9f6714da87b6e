/*
 * Formats a validation report as plain text, a heading block followed by one line per failure, and
 * supplies the category words. The single-line form and the full report share one helper, so a
 * failure reads the same in both.
 */
#include <tessik/engine/report.hpp>

#include <fmt/format.h>

#include <iterator>
#include <utility>

namespace tessik::report {
namespace {

// Adds no line break, which leaves that to the caller. A failure with object 12, generation 0 ends
// in " (object 12 0)"; without an id that part is missing.
void append_failure_line(std::string& out, const ValidationFailure& failure)
{
    fmt::format_to(std::back_inserter(out), "[{}] {}: {}", failure.rule_id, category_word(failure.category),
                   failure.message);
    if (failure.object_id) {
        fmt::format_to(std::back_inserter(out), " (object {} {})", failure.object_id->object_number,
                       failure.object_id->generation);
    }
}

}  // namespace

std::string_view category_word(FailureCategory category)
{
    return category == FailureCategory::Metadata ? "Metadata" : "Conformance";
}

// Lower-case form for the JSON output; category_word gives the capitalised one for text lines.
std::string_view category_value(FailureCategory category)
{
    return category == FailureCategory::Metadata ? "metadata" : "conformance";
}

std::string failure_line(const ValidationFailure& failure)
{
    std::string line;
    append_failure_line(line, failure);
    return line;
}

// Callable on an rvalue only: the report is moved into the result, so the original must not be
// read afterwards.
ValidationReport ValidationReport::with_source(std::filesystem::path path) &&
{
    source = std::move(path);
    return std::move(*this);
}

std::string text_report(const ValidationReport& report)
{
    std::string text;
    // The inserter refers to the string itself and not to a position in it, so it can be mixed
    // with direct appends to the text.
    auto out = std::back_inserter(text);
    fmt::format_to(out, "{} validation\n", report.profile == ValidationProfile::PdfUa1 ? "PDF/UA" : "PDF/A");
    fmt::format_to(out, "Profile: {}\n", display_name(report.profile));
    fmt::format_to(out, "Result: {}\n", report.is_compliant ? "no failures in implemented checks" : "failed");
    fmt::format_to(out, "Rules: {} passed, {} failed, {} total\n", report.rules.passed, report.rules.failed,
                   report.rules.total);
    fmt::format_to(out, "Checks: {} failed\n", report.checks.failed);
    fmt::format_to(out, "Document: PDF {}, {} page(s), {} object(s)\n", report.document.version,
                   report.document.page_count, report.document.object_count);
    for (const ValidationFailure& failure : report.failures) {
        append_failure_line(text, failure);
        text += '\n';
    }
    return text;
}

}  // namespace tessik::report
