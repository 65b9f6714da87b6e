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
#include <array>
#include <memory>
#include <optional>
#include <span>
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

namespace tessik::validation {
namespace {

using model::PdfObjectId;
using report::ValidationProfile;
using test::PdfBuilder;
using enum ValidationProfile;

constexpr std::string_view trailer_entries = "/Root 1 0 R /ID [<0123456789abcdef> <0123456789abcdef>]";

// `pdf` with the last occurrence of `from` replaced by `to`, which is as long, so that every
// offset stays right.
std::string with_last_replaced(std::string pdf, std::string_view from, std::string_view to)
{
    const std::size_t at = pdf.rfind(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(from.size(), to.size());
    return at == std::string::npos ? pdf : pdf.replace(at, from.size(), to);
}

// The one-page document in two revisions: the update writes the content stream (object 4) again.
std::string updated_content(bool streams_only)
{
    PdfBuilder builder;
    one_page_objects(builder, 0);
    const std::string content = "0 0 1 0 k 0 0 10 10 re f BT /F1 12 Tf (A) Tj ET";
    if (streams_only) {
        builder.xref_stream(8, trailer_entries);
        const std::uint64_t first = builder.last_xref_offset();
        builder.stream(4, 0, "", content).xref_stream(9, fmt::format("{} /Prev {}", trailer_entries, first));
    } else {
        builder.xref_table(fmt::format("<< /Size 8 {} >>", trailer_entries));
        const std::uint64_t first = builder.last_xref_offset();
        builder.stream(4, 0, "", content).xref_table(fmt::format("<< /Size 8 {} /Prev {} >>", trailer_entries, first));
    }
    return builder.build();
}

// The update lists the content stream past the end of the file, and writes no copy of it.
std::string update_pointing_past_the_end()
{
    PdfBuilder builder;
    one_page_objects(builder, 0).xref_table(fmt::format("<< /Size 8 {} >>", trailer_entries));
    const std::uint64_t first = builder.last_xref_offset();
    builder.entry(4, PdfBuilder::XrefEntry{PdfBuilder::XrefEntry::Kind::InUse, 999999, 0})
        .xref_table(fmt::format("<< /Size 8 {} /Prev {} >>", trailer_entries, first));
    return builder.build();
}

// The document with one object more (8), written with `body`, which the trailer names as the
// document information when `referred`.
std::string with_extra_object(std::string_view body, bool referred)
{
    PdfBuilder builder;
    one_page_objects(builder, 0).object(8, 0, body);
    return builder.xref_table(fmt::format("<< /Size 9 {}{} >>", trailer_entries, referred ? " /Info 8 0 R" : ""))
        .build();
}

// The one-page document with `extra` written after its last object, before the table.
std::string with_bytes_before_the_table(std::string_view extra)
{
    PdfBuilder builder;
    one_page_objects(builder, 0).raw(extra);
    return builder.xref_table(fmt::format("<< /Size 8 {} >>", trailer_entries)).build();
}

// The one-page document whose objects 5 (the font) and 6 (the annotation) sit in an object stream
// when `packed`, else outside it; the font dictionary holds `font_extra`.
std::string fonts_packed(bool packed, std::string_view font_extra)
{
    const std::string font = fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica {} >>", font_extra);
    const std::string annotation = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /Border [0 0 0] >>";
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>")
        .stream(4, 0, "", "0 0 1 0 k 0 0 10 10 re f BT /F1 12 Tf (A) Tj ET")
        .stream(7, 0, "/Type /Metadata /Subtype /XML", xmp);
    if (packed) {
        builder.object_stream(9, {{5, font}, {6, annotation}});
    } else {
        builder.object(5, 0, font).object(6, 0, annotation);
    }
    return builder.xref_stream(8, trailer_entries).build();
}

PdfBuilder::StreamOptions length_in_object_7()
{
    PdfBuilder::StreamOptions options;
    options.length = "7 0 R";
    return options;
}

// A document with an embedded file (object 8) whose /Length is object 7, written before it. Its
// data holds "endstream", and then `inside`; object 7 holds the data length plus `length_error`.
std::string embedded_file(std::string_view inside, int length_error)
{
    const std::string data = fmt::format("x\nendstream\nendobj\n{}\n1\nendobj\ny", inside);
    PdfBuilder builder;
    builder.header()
        .object(1, 0,
                "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R "
                "/Names << /EmbeddedFiles << /Names [(a.txt) 9 0 R] >> >> /AF [9 0 R] >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>")
        .stream(6, 0, "/Type /Metadata /Subtype /XML", xmp)
        .object(7, 0, std::to_string(static_cast<int>(data.size()) + length_error))
        .stream(8, 0, "/Type /EmbeddedFile /Subtype /text#2Fplain", data, length_in_object_7())
        .object(9, 0, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 8 0 R >> /AFRelationship /Data >>");
    return builder.xref_table(fmt::format("<< /Size 10 {} >>", trailer_entries)).build();
}

// What a writing must give.
enum class Expect : unsigned char {
    SameAsControl,  // the control's report and answer under PDF/A-3b and PDF/UA-1
    Unread,         // the object named as unread under PDF/A, the parse error under PDF/UA-1
    Read,           // no object unread: no such finding, and a report under PDF/UA-1
    // Unread and referred to by nothing: the finding under PDF/A, the control's report under
    // PDF/UA-1.
    UnreferredUnread,
};

struct Writing {
    const char* name;
    std::string pdf;
    std::string control;
    Expect expect;
    PdfObjectId object{4, 0};
};

bool has_unread_finding(const report::ValidationReport& report)
{
    return std::ranges::any_of(report.failures,
                               [](const report::ValidationFailure& failure) { return failure.message == unread_message; });
}

void expect_same_as_control(const Writing& writing, std::span<const ValidationProfile> profiles)
{
    for (const ValidationProfile profile : profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto report = validate_pdf_bytes(writing.pdf, options_for(profile));
        const auto control = validate_pdf_bytes(writing.control, options_for(profile));
        ASSERT_TRUE(report.has_value()) << report.error().message();
        ASSERT_TRUE(control.has_value()) << control.error().message();
        EXPECT_EQ(failure_keys(*report), failure_keys(*control));
        EXPECT_EQ(report->is_compliant, control->is_compliant);
        const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(writing.pdf), options_for(profile));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, control->is_compliant);
    }
}

void expect_read(const std::string& pdf)
{
    const auto report = validate_pdf_bytes(pdf, options_for(PdfA2b));
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_FALSE(has_unread_finding(*report));
    const auto ua = validate_pdf_bytes(pdf, options_for(PdfUa1));
    ASSERT_TRUE(ua.has_value()) << ua.error().message();
    const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(pdf), options_for(PdfUa1));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, ua->is_compliant);
}

// Each listed object is the one defined where the cross-reference data points, with the number
// and generation it lists, or it is reported as unread: no other copy of its number (a later one
// listed nowhere, one inside stream data, an earlier revision's, one of another generation)
// stands in for it, whatever the reading path (table, stream, repaired copy, lenient load). Each
// writing beside the document written plainly.
TEST(UnreadObjectsTest, NoOtherCopyStandsInForAListedObject)
{
    const std::string plain = one_page(0);
    const std::string updated = updated_content(false);
    const std::string updated_streams = updated_content(true);
    const std::string extra_copy = "4 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n";

    const Writing writings[] = {
        // A later copy listed nowhere, before the table or after the end of the file.
        {"unlisted copy before the table", with_bytes_before_the_table(extra_copy), plain, Expect::SameAsControl},
        {"unlisted copy after the end", plain + extra_copy, plain + with_last_replaced(extra_copy, "obj\n<<", "xbj\n<<"),
         Expect::SameAsControl},
        // A header inside an embedded file's data, whose /Length is indirect.
        {"object header in embedded data", embedded_file("7 0 obj", 0), embedded_file("7 0 xbj", 0), Expect::SameAsControl},
        {"object header in embedded data, wrong length", embedded_file("7 0 obj", 3), embedded_file("7 0 xbj", 3),
         Expect::SameAsControl},
        // An update whose definition is broken: the first revision's copy never stands in.
        {"update header objx", with_last_replaced(updated, "4 0 obj\n", "4 0 objx"), plain, Expect::Unread},
        {"update header without generation", with_last_replaced(updated, "4 0 obj", "4   obj"), plain, Expect::Unread},
        {"update header of another generation", with_last_replaced(updated, "4 0 obj", "4 1 obj"), plain, Expect::Unread},
        {"update entry past the end", update_pointing_past_the_end(), plain, Expect::Unread},
        {"streams only: update header objx", with_last_replaced(updated_streams, "4 0 obj\n", "4 0 objx"), plain,
         Expect::Unread},
        {"streams only: update header of another generation",
         with_last_replaced(updated_streams, "4 0 obj", "4 1 obj"), plain, Expect::Unread},
        // A header naming another generation than the table, in a document of one revision.
        {"header of another generation", with_last_replaced(plain, "4 0 obj", "4 1 obj"), plain, Expect::Unread},
        // A member of an object stream is read as leniently as the object outside one.
        {"bad hex string in a member", fonts_packed(true, "/Kx <4G>"), fonts_packed(false, "/Kx <4G>"), Expect::Read},
        {"bad hex string outside", fonts_packed(false, "/Kx <4G>"), fonts_packed(false, ""), Expect::Read},
        // Object 0 heads the free list, whatever its entry says.
        {"object 0 listed in use", with_last_replaced(plain, "0000000000 65535 f", "0000000000 00000 n"), plain,
         Expect::Read},
        // An unread object nothing refers to: PDF/UA-1 judges the document as it is.
        {"unread object referred to", with_extra_object("<< /Foo True >>", true), with_extra_object("<< /Foo true >>", true),
         Expect::Unread, PdfObjectId{8, 0}},
        {"unread object nothing refers to", with_extra_object("<< /Foo True >>", false),
         with_extra_object("<< /Foo true >>", false), Expect::UnreferredUnread, PdfObjectId{8, 0}},
    };
    for (const Writing& writing : writings) {
        SCOPED_TRACE(writing.name);
        switch (writing.expect) {
        case Expect::SameAsControl:
            expect_same_as_control(writing, std::array{PdfA3b, PdfUa1});
            break;
        case Expect::UnreferredUnread: {
            const auto report = validate_pdf_bytes(writing.pdf, options_for(PdfA2b));
            ASSERT_TRUE(report.has_value()) << report.error().message();
            EXPECT_EQ(unread_findings(*report, writing.object), 1u);
            expect_same_as_control(writing, std::array{PdfUa1});
            break;
        }
        case Expect::Unread:
            expect_reported_unread(writing.pdf, writing.object);
            expect_read(writing.control);
            break;
        case Expect::Read:
            expect_read(writing.pdf);
            expect_read(writing.control);
            break;
        }
    }
}

}  // namespace
}  // namespace tessik::validation
