#include <tessik/error.hpp>
#include <tessik/limits.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

namespace tessik::error {
namespace {

struct MessageCase {
    PdfError error;
    const char* message;
    bool safety_limit;
};

TEST(PdfErrorTest, MessagesAndClassification)
{
    const std::vector<MessageCase> cases = {
        {InputTooLarge{269, 268}, "input is 269 bytes, exceeding the 268-byte limit", true},
        {PdfError::parse(pdf::Error{pdf::ErrorKind::Syntax, "bad token"}),
         "PDF parser rejected the input: bad token", false},
        {PdfError::parse(pdf::Error{pdf::ErrorKind::DecodeLimit, "decompressed size exceeds 10"}),
         "PDF parser rejected the input: decompressed size exceeds 10", true},
        {PdfError::parse_detail("offset 9 is past the end"), "PDF parser rejected the input: offset 9 is past the end",
         false},
        {TooManyObjects{11, 10}, "PDF contains 11 objects, exceeding the 10-object limit", true},
        {ReferenceDepth{0}, "reference chain exceeds the configured depth of 0", true},
        // The cross-reference chain has a limit of its own, which the message names.
        {ReferenceDepth{0, {}, true}, "cross-reference chain exceeds the configured max_xref_revisions of 0", true},
        // A fixed ceiling of the engine names itself; with the caller's limit switched off only a
        // chain that comes back to itself can end the walk.
        {ReferenceDepth{256, "content nesting"}, "content nesting exceeds the fixed ceiling of 256", true},
        {ReferenceDepth{std::numeric_limits<std::size_t>::max()},
         "reference chain refers back to an object already on it", true},
        {UnexpectedObject{"missing indirect object"},
         "required object has an unexpected type: missing indirect object", false},
        {XmpDecodeLimit{"too big"}, "XMP metadata stream exceeds the decoded-size limit: too big", true},
        {IccDecodeLimit{"too big"}, "ICC profile stream exceeds the decoded-size limit: too big", true},
        {ContentDecodeLimit{5}, "a content stream exceeds the decoded-size limit of 5 bytes", true},
        {TotalContentDecodeLimit{6}, "content streams exceed the total decoded-size limit of 6 bytes", true},
        {TotalDecodedStreamLimit{7},
         "decoded streams and validated embedded files exceed the total decoded-size limit of 7 bytes", true},
        {FormInvocationLimit{8}, "Form XObject invocations exceed the configured limit of 8", true},
        {TableSpanLimit{2000, 1024}, "table cell span 2000 exceeds the configured 1024 span limit", true},
        {TableGridLimit{3, 2000, 1024, 1024, 1000000},
         "table grid dimensions 3x2000 violate configured limits: at most 1024 rows, 1024 columns, and 1000000 "
         "cells",
         true},
        {UnicodeCmapMappingLimit{12, 11},
         "ToUnicode CMap expands to 12 mappings, exceeding the configured 11-mapping limit", true},
        {FontDecodeLimit{9}, "embedded font program exceeds the decoded-size limit of 9 bytes", true},
        {XfaDecodeLimit{4}, "an XFA stream exceeds the decoded-size limit of 4 bytes", true},
        {WorkMeterCeiling{9}, "the work of reading the document exceeds the fixed work-meter ceiling of 9 units", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.message().find("18446744073709551615"), std::string::npos) << c.message;
        EXPECT_EQ(c.error.is_safety_limit(), c.safety_limit) << c.message;
        const ValidationError wrapped = c.error;
        EXPECT_EQ(wrapped.message(), c.message);
        EXPECT_EQ(wrapped.kind(), c.safety_limit ? ValidationErrorKind::SafetyLimit : ValidationErrorKind::Parser);
    }
}

TEST(ValidationErrorTest, MessagesAndKinds)
{
    const ValidationError io = InputIo{std::make_error_code(std::errc::no_such_file_or_directory)};
    EXPECT_EQ(io.kind(), ValidationErrorKind::InputIo);
    EXPECT_EQ(io.message(), "could not read input: No such file or directory");

    const ValidationError missing = MissingProfileDeclaration{};
    EXPECT_EQ(missing.kind(), ValidationErrorKind::Profile);
    EXPECT_EQ(missing.message(),
              "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is required");

    const ValidationError invalid = InvalidProfileDeclaration{"pdfaid:part=9"};
    EXPECT_EQ(invalid.kind(), ValidationErrorKind::Profile);
    EXPECT_EQ(invalid.message(), "document has an invalid validation profile declaration: pdfaid:part=9");
}

// Error texts quote bytes of the file, which need not be UTF-8; the text form of every kind is
// valid UTF-8, each invalid sequence replaced by U+FFFD as in the report, so that Python can
// raise it.
TEST(ErrorTextTest, BytesThatAreNotUtf8AreReplacedInEveryKind)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<ValidationError, std::string>> cases = {
        {PdfError::parse(pdf::Error{pdf::ErrorKind::Syntax, "unexpected keyword '\xB6'"}),
         "PDF parser rejected the input: unexpected keyword '" + fffd + "'"},
        {PdfError::parse(pdf::Error{pdf::ErrorKind::DecodeFailure, "unknown filter /A\xC3"}),
         "PDF parser rejected the input: unknown filter /A" + fffd},
        {PdfError::parse_detail("name /\xFF\xFE"), "PDF parser rejected the input: name /" + fffd + fffd},
        {XmpDecodeLimit{"\xE2\x82"}, "XMP metadata stream exceeds the decoded-size limit: " + fffd},
        {IccDecodeLimit{"\x80"}, "ICC profile stream exceeds the decoded-size limit: " + fffd},
        {InvalidProfileDeclaration{"pdfaid:part=\xB6"},
         "document has an invalid validation profile declaration: pdfaid:part=" + fffd},
        // Valid UTF-8 passes unchanged.
        {PdfError::parse_detail("name /\xC3\xA9"), "PDF parser rejected the input: name /\xC3\xA9"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
        if (const auto* pdf_error = error.get_if<PdfError>()) {
            EXPECT_EQ(pdf_error->message(), message);
        }
    }
}

// The limits of a record as one tuple, in field order; the binding fails to compile when a
// field is added or removed without this list.
auto limit_fields(const limits::SafetyLimits& l)
{
    const auto& [input, stream, content, forms, objects, depth, revisions, span, rows, columns, cells, mappings] = l;
    return std::tuple{input, stream, content, forms, objects, depth, revisions, span, rows, columns, cells, mappings};
}

template <typename Value>
void expect_default_limits(std::size_t field, Value default_value, Value unlimited_value)
{
    constexpr Value most = std::numeric_limits<Value>::max();
    EXPECT_GT(default_value, 0u) << "field " << field;
    EXPECT_LT(default_value, most) << "field " << field;
    EXPECT_EQ(unlimited_value, most) << "field " << field;
}

template <typename Fields, std::size_t... field>
void expect_default_limits(const Fields& defaults, const Fields& unlimited, std::index_sequence<field...>)
{
    (expect_default_limits(field, std::get<field>(defaults), std::get<field>(unlimited)), ...);
}

// Every default is a limit that applies (neither 0 nor the largest value of its field, which
// removes the limit), and the unlimited preset has every field at its largest value. The
// published default values are checked through the Python interface, which publishes them.
TEST(SafetyLimitsTest, DefaultsLimitEveryFieldAndUnlimitedLimitsNone)
{
    const auto defaults = limit_fields(limits::SafetyLimits::defaults());
    const auto unlimited = limit_fields(limits::SafetyLimits::unlimited());
    expect_default_limits(defaults, unlimited, std::make_index_sequence<std::tuple_size_v<decltype(defaults)>>());
}

}  // namespace
}  // namespace tessik::error
