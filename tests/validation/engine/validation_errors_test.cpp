// The errors that end a validation, as a caller sees them: their texts are UTF-8 whatever bytes
// the file quotes, and a limit that trips names itself.
#include <tessik/engine/engine_stack.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/utf8.hpp>

#include "object_document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using error::ValidationErrorKind;
using report::ValidationProfile;
using test::pdf_with_objects;

const std::string replacement = "\xEF\xBF\xBD";

ValidationOptions options_with(limits::SafetyLimits limits,
                               std::optional<ValidationProfile> profile = ValidationProfile::PdfA2b)
{
    return ValidationOptions{.limits = limits, .profile = profile};
}

// Runs `work` as the module runs a validation: on a stack that holds the deepest nesting the
// fixed ceilings allow (the test thread's own may be smaller under the sanitizers).
template <typename Work>
auto on_engine_stack(Work work)
{
    std::optional<decltype(work())> result;
    auto run = [&]() noexcept { result.emplace(work()); };
    EXPECT_TRUE(run_with_engine_stack(run));
    return std::move(*result);
}

// The error of a full validation; the yes-or-no answer ends with the same error, or with "not
// compliant" when it stopped before the inspection that raised it. The text is what Python raises.
error::ValidationError validation_error(const std::string& pdf, const ValidationOptions& options)
{
    const auto answer =
        on_engine_stack([&] { return is_pdf_compliant_bytes(std::make_shared<const std::string>(pdf), options); });
    const auto report = on_engine_stack([&] { return validate_pdf_bytes(pdf, options); });
    if (report.has_value()) {
        ADD_FAILURE() << "validated without an error";
        return error::MissingProfileDeclaration{};
    }
    if (answer.has_value()) {
        EXPECT_FALSE(*answer);
    } else {
        EXPECT_EQ(answer.error(), report.error());
    }
    return report.error();
}

std::string stream_object(std::string_view entries, std::string_view data)
{
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

// A catalog, its empty page tree and a cross-reference stream with the given /Filter. The stream
// object is glued to the endobj before it, so that a scan for object headers passes it by: with
// the only trailer out of reach, rebuilding the file by scanning fails as well, and the error of
// reading the stream is the one that ends the validation.
std::string xref_stream_with_filter(std::string_view filter)
{
    std::string pdf = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj";
    const std::size_t offset = pdf.size();
    pdf += fmt::format("3 0 obj << /Type /XRef /Size 4 /W [1 2 1] /Root 1 0 R /Filter {} /Length 4 >>\n"
                       "stream\nabcd\nendstream endobj\nstartxref\n{}\n%%EOF\n",
                       filter, offset);
    return pdf;
}

struct Utf8Case {
    const char* name;
    std::string pdf;
    std::optional<ValidationProfile> profile;
    ValidationErrorKind kind;
    std::string quoted;  // the part of the message that quotes the file, bytes replaced
};

// Damaged files that put bytes which are not UTF-8 into the text of each kind of error the reader
// and the engine can end a validation with. The text keeps its words and shows each invalid
// sequence as U+FFFD, as the report does.
TEST(ValidationErrorTextTest, EveryErrorTextIsUtf8WhateverBytesItQuotes)
{
    const std::vector<Utf8Case> cases = {
        // 53 bytes: a name followed by the byte 0xB6 where a value belongs, and a bad startxref.
        {"stray byte in a dictionary",
         std::string("%PDF-1.7\n1 0 obj << /A \xB6 >> endobj\nstartxref\n9\n%%EOF\n"), ValidationProfile::PdfA2b,
         ValidationErrorKind::Parser, "'" + replacement + "'"},
        // The only cross-reference stream names a filter whose name is no UTF-8.
        {"unknown filter of a cross-reference stream", xref_stream_with_filter("/\xB6\xFF"), ValidationProfile::PdfA1b,
         ValidationErrorKind::Parser, "unknown filter /" + replacement + replacement},
        {"profile declaration",
         pdf_with_objects({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>"},
                           {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                           {3, stream_object("/Type /Metadata /Subtype /XML",
                                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                             "<rdf:Description rdf:about=\"\" "
                                             "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                                             "<pdfaid:part>2\xB6</pdfaid:part><pdfaid:conformance>B"
                                             "</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta>")}}),
         // The packet reader takes bytes that are no UTF-8 for Latin-1: the declaration reads "2¶".
         std::nullopt, ValidationErrorKind::Profile, "\"2\xC2\xB6\""},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        const error::ValidationError error =
            validation_error(c.pdf, options_with(limits::SafetyLimits::defaults(), c.profile));
        EXPECT_EQ(error.kind(), c.kind) << error.message();
        EXPECT_TRUE(utf8::is_valid(error.message())) << error.message();
        EXPECT_NE(error.message().find(c.quoted), std::string::npos) << error.message();
    }
}

// A page whose content paints form 10, which paints form 11, and so on `depth` forms deep.
std::string nested_forms(std::size_t depth)
{
    test::ObjectBodies objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
            "/Resources << /XObject << /F 10 0 R >> >> >>"},
        {4, stream_object("", "/F Do")},
    };
    for (std::size_t level = 0; level < depth; ++level) {
        const bool last = level + 1 == depth;
        const auto number = static_cast<std::uint32_t>(10 + level);
        objects.emplace_back(number, stream_object(last ? "/Subtype /Form /BBox [0 0 1 1]"
                                                        : fmt::format("/Subtype /Form /BBox [0 0 1 1] /Resources "
                                                                      "<< /XObject << /F {} 0 R >> >>",
                                                                      number + 1),
                                                   last ? "" : "/F Do"));
    }
    return pdf_with_objects(objects);
}

// Pages whose /Kids lead back to their own node.
std::string page_tree_cycle()
{
    return pdf_with_objects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                   {3, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"}});
}

limits::SafetyLimits with_reference_depth(std::size_t depth)
{
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = depth;
    return limits;
}

struct CeilingCase {
    const char* name;
    std::string pdf;
    limits::SafetyLimits limits;
    std::string message;
};

// A fixed ceiling of the engine names itself and its value; a caller's limit that trips first is
// named as configured; with every limit switched off no message speaks of a configured depth of
// the largest number.
TEST(ValidationErrorTextTest, TheLimitThatTrippedIsTheOneNamed)
{
    const std::string forms_300_deep = nested_forms(300);
    const std::vector<CeilingCase> cases = {
        {"content nesting past its ceiling", forms_300_deep, limits::SafetyLimits::unlimited(),
         "content nesting exceeds the fixed ceiling of 256"},
        {"content nesting past the default depth", forms_300_deep, limits::SafetyLimits::defaults(),
         "reference chain exceeds the configured depth of 256"},
        {"content nesting past a smaller depth", nested_forms(40), with_reference_depth(20),
         "reference chain exceeds the configured depth of 20"},
        {"page tree cycle without limits", page_tree_cycle(), limits::SafetyLimits::unlimited(),
         "reference chain refers back to an object already on it"},
        {"page tree cycle under the defaults", page_tree_cycle(), limits::SafetyLimits::defaults(),
         "reference chain exceeds the configured depth of 256"},
    };
    for (const CeilingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const error::ValidationError error = validation_error(c.pdf, options_with(c.limits));
        EXPECT_EQ(error.kind(), ValidationErrorKind::SafetyLimit);
        EXPECT_EQ(error.message(), c.message);
    }
    // Below the ceiling the same forms are no error at all.
    EXPECT_TRUE(on_engine_stack([] {
                    return validate_pdf_bytes(nested_forms(200), options_with(limits::SafetyLimits::unlimited()));
                }).has_value());
}

}  // namespace
}  // namespace tessik::validation
