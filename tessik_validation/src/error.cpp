/*
 * Turns the error variants into what callers act on: a message, a kind, and whether a safety limit
 * was tripped. PdfError and ValidationError each wrap a variant and answer by visiting it with one
 * lambda per alternative. ValidationError hands a wrapped PdfError's questions on to it, so the
 * split between limits and parser errors is made in PdfError::is_safety_limit alone. A parse
 * failure is the case that needs a look inside, because its cause may be a reader error or plain
 * text.
 */
#include <tessik/error.hpp>

#include <tessik/utf8.hpp>

#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace tessik::error {
namespace {

// Merges several lambdas into one visitor by inheriting from them. The using declaration brings
// their call operators into one overload set; without it, a call would be ambiguous between the
// bases. std::visit then picks the lambda by the type of the alternative held.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// Names what tripped. With the caller's depth limit switched off (its largest value) no chain can
// be that long: what ended it then was a reference chain that comes back to itself.
std::string reference_depth_message(const ReferenceDepth& error)
{
    // A named ceiling is tested first because its limit is fixed, whereas the messages below speak
    // of configured limits. A ceiling called "nesting" with limit 50 gives "nesting exceeds the
    // fixed ceiling of 50", whatever cross_reference_chain says.
    if (!error.ceiling.empty()) {
        return fmt::format("{} exceeds the fixed ceiling of {}", error.ceiling, error.limit);
    }
    if (error.cross_reference_chain) {
        return fmt::format("cross-reference chain exceeds the configured max_xref_revisions of {}", error.limit);
    }
    if (error.limit == std::numeric_limits<std::size_t>::max()) {
        return "reference chain refers back to an object already on it";
    }
    return fmt::format("reference chain exceeds the configured depth of {}", error.limit);
}

}  // namespace

// The cause holds either the reader's error or a detail string, so once the first is ruled out the
// second must be there. With a third alternative, std::get would throw.
std::string ParseFailure::text() const
{
    if (const auto* reader_error = std::get_if<pdf::Error>(&cause)) {
        return reader_error->message;
    }
    return std::get<std::string>(cause);
}

// Only a reader error carries a kind to test. A failure built by parse_detail holds just text and
// therefore gives false, even when that text speaks of a limit.
bool ParseFailure::is_decode_limit() const
{
    const auto* reader_error = std::get_if<pdf::Error>(&cause);
    return reader_error != nullptr && reader_error->kind == pdf::ErrorKind::DecodeLimit;
}

// detail is a C string, so comparing the pointers would tell apart equal texts stored at different
// addresses. Both pointers must be non-null and end in a zero byte, as strcmp reads up to it.
bool UnexpectedObject::operator==(const UnexpectedObject& other) const
{
    return std::strcmp(detail, other.detail) == 0;
}

PdfError PdfError::parse(pdf::Error reader_error)
{
    return Parse{ParseFailure{std::move(reader_error)}};
}

// Keeps the text as the cause without an error kind, so the result counts as a parser error and
// not as a safety limit.
PdfError PdfError::parse_detail(std::string detail)
{
    return Parse{ParseFailure{std::move(detail)}};
}

// Every alternative is named, with no catch-all: a new error must be placed on one side or the
// other before it compiles.
bool PdfError::is_safety_limit() const
{
    // A true answer means that reading stopped at a bound, so the file itself was not judged.
    // NestedFileChecker::validate relies on this to pass such an error on instead of answering
    // that the nested file does not conform. Parse is the one alternative whose answer depends on
    // its contents: true for a reader error of kind DecodeLimit, false otherwise.
    return std::visit(Overloaded{
                          [](const InputTooLarge&) { return true; },
                          [](const Parse& parse) { return parse.failure.is_decode_limit(); },
                          [](const TooManyObjects&) { return true; },
                          [](const ReferenceDepth&) { return true; },
                          [](const UnexpectedObject&) { return false; },
                          [](const XmpDecodeLimit&) { return true; },
                          [](const IccDecodeLimit&) { return true; },
                          [](const ContentDecodeLimit&) { return true; },
                          [](const TotalContentDecodeLimit&) { return true; },
                          [](const TotalDecodedStreamLimit&) { return true; },
                          [](const FormInvocationLimit&) { return true; },
                          [](const TableSpanLimit&) { return true; },
                          [](const TableGridLimit&) { return true; },
                          [](const UnicodeCmapMappingLimit&) { return true; },
                          [](const FontDecodeLimit&) { return true; },
                          [](const XfaDecodeLimit&) { return true; },
                          [](const WorkMeterCeiling&) { return true; },
                      },
                      value_);
}

// The text is made valid UTF-8 here, once for every kind: reader errors and details quote bytes
// of the file, and the text goes on to Python, which takes only UTF-8.
std::string PdfError::message() const
{
    // std::visit needs the same return type from all the lambdas, here std::string, so a new one
    // must return that too and not a bare literal.
    return utf8::to_valid_utf8(std::visit(
        Overloaded{
            [](const InputTooLarge& e) {
                return fmt::format("input is {} bytes, exceeding the {}-byte limit", e.actual, e.limit);
            },
            [](const Parse& e) { return fmt::format("PDF parser rejected the input: {}", e.failure.text()); },
            [](const TooManyObjects& e) {
                return fmt::format("PDF contains {} objects, exceeding the {}-object limit", e.actual, e.limit);
            },
            [](const ReferenceDepth& e) { return reference_depth_message(e); },
            [](const UnexpectedObject& e) {
                return fmt::format("required object has an unexpected type: {}", e.detail);
            },
            [](const XmpDecodeLimit& e) {
                return fmt::format("XMP metadata stream exceeds the decoded-size limit: {}", e.detail);
            },
            [](const IccDecodeLimit& e) {
                return fmt::format("ICC profile stream exceeds the decoded-size limit: {}", e.detail);
            },
            [](const ContentDecodeLimit& e) {
                return fmt::format("a content stream exceeds the decoded-size limit of {} bytes", e.limit);
            },
            [](const TotalContentDecodeLimit& e) {
                return fmt::format("content streams exceed the total decoded-size limit of {} bytes", e.limit);
            },
            [](const TotalDecodedStreamLimit& e) {
                return fmt::format(
                    "decoded streams and validated embedded files exceed the total decoded-size limit of {} bytes",
                    e.limit);
            },
            [](const FormInvocationLimit& e) {
                return fmt::format("Form XObject invocations exceed the configured limit of {}", e.limit);
            },
            [](const TableSpanLimit& e) {
                return fmt::format("table cell span {} exceeds the configured {} span limit", e.actual, e.limit);
            },
            [](const TableGridLimit& e) {
                // One error serves all three limits, so the message gives the dimensions beside
                // each of them. A grid of 10x10 with at most 20 rows, 20 columns and 50 cells
                // breaks only the last, which the reader can see from the numbers.
                return fmt::format(
                    "table grid dimensions {}x{} violate configured limits: at most {} rows, {} columns, and {} "
                    "cells",
                    e.rows, e.columns, e.max_rows, e.max_columns, e.max_cells);
            },
            [](const UnicodeCmapMappingLimit& e) {
                return fmt::format("ToUnicode CMap expands to {} mappings, exceeding the configured {}-mapping limit",
                                   e.actual, e.limit);
            },
            [](const FontDecodeLimit& e) {
                return fmt::format("embedded font program exceeds the decoded-size limit of {} bytes", e.limit);
            },
            [](const XfaDecodeLimit& e) {
                return fmt::format("an XFA stream exceeds the decoded-size limit of {} bytes", e.limit);
            },
            [](const WorkMeterCeiling& e) {
                return fmt::format("the work of reading the document exceeds the fixed work-meter ceiling of {} units",
                                   e.limit);
            },
        },
        value_));
}

// Both declaration errors fall under Profile, while a PdfError is split by is_safety_limit. A
// reader error of kind DecodeLimit thus becomes SafetyLimit, and an UnexpectedObject becomes
// Parser.
ValidationErrorKind ValidationError::kind() const
{
    return std::visit(Overloaded{
                          [](const InputIo&) { return ValidationErrorKind::InputIo; },
                          [](const PdfError& e) {
                              return e.is_safety_limit() ? ValidationErrorKind::SafetyLimit
                                                         : ValidationErrorKind::Parser;
                          },
                          [](const MissingProfileDeclaration&) { return ValidationErrorKind::Profile; },
                          [](const InvalidProfileDeclaration&) { return ValidationErrorKind::Profile; },
                      },
                      value_);
}

// The conversion to UTF-8 wraps the whole visit because the system's text for an I/O error and the
// declaration text are inserted as they come. A PdfError's message has been converted already.
std::string ValidationError::message() const
{
    return utf8::to_valid_utf8(std::visit(
        Overloaded{
            [](const InputIo& e) { return fmt::format("could not read input: {}", e.code.message()); },
            [](const PdfError& e) { return e.message(); },
            [](const MissingProfileDeclaration&) {
                // The explicit std::string keeps this lambda's return type equal to that of the
                // others; a literal alone would return a pointer and std::visit would not compile.
                return std::string(
                    "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is "
                    "required");
            },
            [](const InvalidProfileDeclaration& e) {
                return fmt::format("document has an invalid validation profile declaration: {}", e.declaration);
            },
        },
        value_));
}

}  // namespace tessik::error
