// An object whose definition cannot be read is left out of the loaded document. The validation
// then says so: under every PDF/A profile a finding of the indirect-object syntax rule naming
// the object, under PDF/UA-1 the parse error of an unreadable document. Never "compliant" on an
// object nobody looked at, and never an older definition judged in its place.
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>

#include "../../../fuzz/validation_fuzz_body.hpp"
#include "rule_cases.hpp"

#include "pdf_builder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using model::PdfObjectId;
using report::ValidationProfile;
using rule_testing::pdfa_profiles;
using test::PdfBuilder;
using enum ValidationProfile;

constexpr std::string_view unread_message = "an indirect object cannot be parsed as written";

ValidationOptions options_for(ValidationProfile profile)
{
    return ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile};
}

constexpr std::string_view xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">
<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>
</rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

// One page with text in a font, a link annotation and an XMP metadata stream. `bad` is the
// object whose dictionary gets one token that is not PDF (0 for none).
PdfBuilder& one_page_objects(PdfBuilder& builder, std::uint32_t bad)
{
    const auto entries = [&](std::uint32_t number, std::string_view text) {
        return std::string(number == bad ? "/Foo True " : "") + std::string(text);
    };
    const auto dictionary = [&](std::uint32_t number, std::string_view text) {
        return "<< " + entries(number, text) + " >>";
    };
    return builder.header()
        .object(1, 0, dictionary(1, "/Type /Catalog /Pages 2 0 R /Metadata 7 0 R"))
        .object(2, 0, dictionary(2, "/Type /Pages /Kids [3 0 R] /Count 1"))
        .object(3, 0,
                dictionary(3, "/Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R]"))
        .stream(4, 0, entries(4, ""), "0 0 1 0 k 0 0 10 10 re f BT /F1 12 Tf (A) Tj ET")
        .object(5, 0, dictionary(5, "/Type /Font /Subtype /Type1 /BaseFont /Helvetica"))
        .object(6, 0, dictionary(6, "/Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /Border [0 0 0]"))
        .stream(7, 0, entries(7, "/Type /Metadata /Subtype /XML"), xmp);
}

std::string one_page(std::uint32_t bad)
{
    PdfBuilder builder;
    return one_page_objects(builder, bad)
        .xref_table("<< /Size 8 /Root 1 0 R /ID [<0123456789abcdef> <0123456789abcdef>] >>")
        .build();
}

// The failures that name the object as one that could not be read.
std::size_t unread_findings(const report::ValidationReport& report, PdfObjectId object)
{
    return static_cast<std::size_t>(std::ranges::count_if(report.failures, [&](const report::ValidationFailure& failure) {
        return failure.rule_id.ends_with("-INDIRECT-OBJECT-SYNTAX-001") && failure.message == unread_message &&
               failure.object_id == object;
    }));
}

// Under every PDF/A profile the report names the object and the answer is no; under PDF/UA-1
// both entry families end with the parse error that names it.
void expect_reported_unread(const std::string& pdf, PdfObjectId object)
{
    for (const ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto report = validate_pdf_bytes(pdf, options_for(profile));
        ASSERT_TRUE(report.has_value()) << report.error().message();
        EXPECT_EQ(unread_findings(*report, object), 1u);
        EXPECT_FALSE(report->is_compliant);
        const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(pdf), options_for(profile));
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        EXPECT_FALSE(*answer);
    }
    const auto report = validate_pdf_bytes(pdf, options_for(PdfUa1));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), error::ValidationErrorKind::Parser);
    const std::string named = fmt::format("object {} {} could not be read", object.object_number, object.generation);
    EXPECT_NE(report.error().message().find(named), std::string::npos) << report.error().message();
    const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(pdf), options_for(PdfUa1));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), report.error());
}

// One token that is not PDF (`True` where `true` belongs) in the dictionary of a content stream,
// a font, an annotation or the XMP stream. Left out unseen, each would hide what it holds from
// every check.
TEST(UnreadObjectsTest, OneBadTokenInADictionaryIsReported)
{
    struct Case {
        const char* name;
        std::uint32_t object;
    };
    const Case cases[] = {
        {"content stream", 4},
        {"font", 5},
        {"annotation", 6},
        {"XMP stream", 7},
    };
    const std::string sound = one_page(0);
    for (const ValidationProfile profile : {PdfA2b, PdfUa1}) {
        const auto report = validate_pdf_bytes(sound, options_for(profile));
        ASSERT_TRUE(report.has_value()) << report.error().message();
        for (const report::ValidationFailure& failure : report->failures) {
            EXPECT_NE(failure.message, unread_message);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_reported_unread(one_page(c.object), PdfObjectId{c.object, 0});
    }
}

// The rule ids and objects of a report's failures, in order.
std::vector<std::string> failure_keys(const report::ValidationReport& report)
{
    std::vector<std::string> keys;
    for (const report::ValidationFailure& failure : report.failures) {
        keys.push_back(failure.object_id ? fmt::format("{} {} {}", failure.rule_id, failure.object_id->object_number,
                                                       failure.object_id->generation)
                                         : failure.rule_id);
    }
    return keys;
}

// The content stream written whole with a token that is not PDF, and the same document written
// first with a readable content stream (which paints in DeviceCMYK) and then an update whose
// redefinition of it does not parse. The older definition is never judged in place of the one
// the cross-reference data points to: both writings give one report.
TEST(UnreadObjectsTest, AnUpdateWhoseRedefinitionDoesNotParseIsReportedLikeTheWholeDocument)
{
    const std::string whole = one_page(4);
    PdfBuilder builder;
    one_page_objects(builder, 0).xref_table("<< /Size 8 /Root 1 0 R /ID [<0123456789abcdef> <0123456789abcdef>] >>");
    const std::uint64_t first = builder.last_xref_offset();
    builder.stream(4, 0, "/Foo True", "0 0 1 0 k 0 0 10 10 re f BT /F1 12 Tf (A) Tj ET")
        .xref_table(fmt::format("<< /Size 8 /Root 1 0 R /ID [<0123456789abcdef> <0123456789abcdef>] /Prev {} >>",
                                first));
    const std::string updated = builder.build();

    expect_reported_unread(updated, PdfObjectId{4, 0});
    for (const ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto whole_report = validate_pdf_bytes(whole, options_for(profile));
        const auto updated_report = validate_pdf_bytes(updated, options_for(profile));
        ASSERT_TRUE(whole_report.has_value() && updated_report.has_value());
        EXPECT_EQ(failure_keys(*updated_report), failure_keys(*whole_report));
        EXPECT_EQ(updated_report->checks.failed, whole_report->checks.failed);
    }
}

// A font, an annotation, the XMP stream or a content stream (a stream without /Type or
// /Subtype).
bool is_checked_use(const pdf::Document& document, const pdf::XrefEntry& entry)
{
    const pdf::Object* object = document.find(pdf::ObjectId{entry.number, entry.generation});
    if (object == nullptr) {
        return false;
    }
    if (const auto stream = object->as_stream()) {
        const pdf::Object* type = stream->dictionary().find("Type");
        return type != nullptr ? type->is_name("Metadata") : stream->dictionary().find("Subtype") == nullptr;
    }
    const auto dictionary = object->as_dictionary();
    const pdf::Object* type = dictionary ? dictionary->find("Type") : nullptr;
    return type != nullptr && (type->is_name("Font") || type->is_name("Annot"));
}

// Validations per document are bounded: each changed object costs two.
constexpr std::size_t most_changed_objects = 16;

// Documents that real tools wrote and that pass: with one used object made unreadable (a content
// stream, a font, an annotation or the XMP stream) none passes any longer.
TEST(UnreadObjectsTest, RealDocumentsWithAUsedObjectUnreadDoNotPass)
{
    struct Case {
        const char* file;
        ValidationProfile profile;
    };
    const Case cases[] = {
        {"libreoffice_pdfa2b_forms.pdf", PdfA2b},
        {"ghostscript_pdfa2b.pdf", PdfA2b},
        {"libreoffice_pdfua.pdf", PdfUa1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string pdf = test::read_fixture(std::string("real/") + c.file);
        const auto sound = validate_pdf_bytes(pdf, options_for(c.profile));
        ASSERT_TRUE(sound.has_value() && sound->is_compliant);
        const auto loaded = pdf::load_document(pdf::InputBytes::lent(pdf), pdf::LoadOptions{});
        ASSERT_TRUE(loaded.has_value());
        std::size_t changed_objects = 0;
        for (const pdf::XrefEntry& entry : loaded->xref_entries()) {
            const auto changed = is_checked_use(*loaded, entry) ? fuzz::with_object_unreadable(pdf, *loaded, entry)
                                                                : std::nullopt;
            if (!changed || changed_objects == most_changed_objects) {
                continue;
            }
            SCOPED_TRACE(fmt::format("object {} {}", entry.number, entry.generation));
            ++changed_objects;
            const auto report = validate_pdf_bytes(*changed, options_for(c.profile));
            EXPECT_TRUE(!report.has_value() || !report->is_compliant);
            const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(*changed), options_for(c.profile));
            EXPECT_TRUE(!answer.has_value() || !*answer);
            if (c.profile != PdfUa1) {
                ASSERT_TRUE(report.has_value()) << report.error().message();
                EXPECT_EQ(unread_findings(*report, PdfObjectId{entry.number, entry.generation}), 1u);
            } else {
                ASSERT_FALSE(report.has_value());
                EXPECT_EQ(report.error().kind(), error::ValidationErrorKind::Parser);
            }
        }
        EXPECT_GT(changed_objects, 3u);
    }
}

}  // namespace
}  // namespace tessik::validation
