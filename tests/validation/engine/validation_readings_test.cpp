// Whole validations of small tagged documents, each beside its control, for readings that real
// files showed wrong: a form widget that names itself as its /Parent, a PDF/UA-1 document that
// needs a password, PDF/A-1 role maps read with PDF 1.4's standard structure types, and a
// TrueType subset that keeps only a Macintosh cmap subtable. The report and the yes/no answer
// are asked alike and must agree.
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>

#include "../fonts/font_program_builders.hpp"
#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;
using test::PdfBuilder;
using enum ValidationProfile;

// The identification properties of each profile's metadata, and the title PDF/UA-1 asks for.
std::string identification(ValidationProfile profile)
{
    switch (profile) {
    case PdfA1a:
        return "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>";
    case PdfA2a:
        return "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>";
    case PdfA2b:
        return "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>";
    case PdfUa1:
        return "<pdfuaid:part>1</pdfuaid:part>";
    default:
        return "";
    }
}

std::string xmp_packet(ValidationProfile profile)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
           "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n" +
           identification(profile) +
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Readings</rdf:li></rdf:Alt></dc:title>\n"
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// One tagged page whose text, or path, is the content of one structure element of type
// `element` below a Document element. Objects from 10 on are the caller's (`more`).
struct TaggedDocument {
    ValidationProfile declared = PdfUa1;
    std::string element = "P";
    std::string role_map;      // the /RoleMap dictionary; none when empty
    // Painted in a calibrated grey, which needs no output intent.
    std::string content = "/P << /MCID 0 >> BDC /Gray CS 0 SC 0 0 m 10 10 l S EMC";
    std::string resource_entries;  // the page's resources besides its /Gray colour space
    std::string annotations;   // the page's /Annots array; none when empty
    std::string more_kids;     // more kids of the Document element
    std::string parent_tree = "0 [9 0 R]";
    std::string trailer_entries;
    std::vector<std::pair<std::uint32_t, std::string>> more;
    struct Stream {
        std::uint32_t number;
        std::string entries;
        std::string data;
    };
    std::vector<Stream> streams;
};

TaggedDocument declaring(ValidationProfile profile)
{
    TaggedDocument document;
    document.declared = profile;
    return document;
}

std::string built(const TaggedDocument& document)
{
    PdfBuilder builder;
    builder.header("%PDF-1.7")
        .object(1, 0,
                "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R "
                "/Lang (en) /ViewerPreferences << /DisplayDocTitle true >> >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /StructParents 0 "
                            "/Tabs /S /Resources << /ColorSpace << /Gray [/CalGray << /WhitePoint [0.9505 1 1.089] >>] "
                            ">> {} >>{} >>",
                            document.resource_entries,
                            document.annotations.empty() ? "" : " /Annots " + document.annotations))
        .stream(4, 0, "", document.content)
        .stream(5, 0, "/Type /Metadata /Subtype /XML", xmp_packet(document.declared))
        .object(6, 0,
                fmt::format("<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R{} >>",
                            document.role_map.empty() ? "" : " /RoleMap " + document.role_map))
        .object(7, 0, fmt::format("<< /Type /StructElem /S /Document /P 6 0 R /K [9 0 R{}] >>", document.more_kids))
        .object(8, 0, fmt::format("<< /Nums [{}] >>", document.parent_tree))
        .object(9, 0,
                fmt::format("<< /Type /StructElem /S /{} /P 7 0 R /Pg 3 0 R /K 0 /Alt (a line) >>", document.element));
    std::uint32_t size = 10;
    for (const auto& [number, body] : document.more) {
        builder.object(number, 0, body);
        size = std::max(size, number + 1);
    }
    for (const TaggedDocument::Stream& stream : document.streams) {
        builder.stream(stream.number, 0, stream.entries, stream.data);
        size = std::max(size, stream.number + 1);
    }
    return builder
        .xref_table(fmt::format("<< /Size {} /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                                "<00112233445566778899AABBCCDDEEFF>]{} >>",
                                size, document.trailer_entries))
        .build();
}

// What a validation gave: the rule ids of its failures in order, or the text of its error.
struct Outcome {
    bool compliant = false;
    std::vector<std::string> rule_ids;
    std::string error;
};

// The report and the yes/no answer of one document under one profile; they must agree, errors
// included.
Outcome validated(const std::string& pdf, ValidationProfile profile)
{
    const auto bytes = std::make_shared<const std::string>(pdf);
    const ValidationOptions options{.limits = limits::SafetyLimits::defaults(), .profile = profile};
    const auto report = validate_pdf_bytes(bytes, options);
    const auto answer = is_pdf_compliant_bytes(bytes, options);
    if (!report) {
        EXPECT_FALSE(answer.has_value());
        if (!answer) {
            EXPECT_EQ(answer.error(), report.error());
        }
        return Outcome{.compliant = false, .rule_ids = {}, .error = report.error().message()};
    }
    EXPECT_TRUE(answer.has_value()) << answer.error().message();
    Outcome outcome{.compliant = report->is_compliant, .rule_ids = {}, .error = {}};
    for (const report::ValidationFailure& failure : report->failures) {
        outcome.rule_ids.push_back(failure.rule_id);
    }
    if (answer) {
        EXPECT_EQ(*answer, report->is_compliant) << fmt::format("{}", fmt::join(outcome.rule_ids, " "));
    }
    return outcome;
}

struct Case {
    std::string name;
    std::string pdf;
    ValidationProfile profile;
    std::vector<std::string> rule_ids;  // the failures; none for a compliant document
    std::string error = {};             // a text the error holds, when it ends in one
};

void expect_outcomes(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} under {}", c.name, report::as_str(c.profile)));
        const Outcome outcome = validated(c.pdf, c.profile);
        if (!c.error.empty()) {
            EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
            continue;
        }
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.rule_ids, c.rule_ids);
        EXPECT_EQ(outcome.compliant, c.rule_ids.empty());
    }
}

// ---- A widget that names itself as its /Parent -------------------------------------------------

// A widget tagged in a Form element that gives its alternate text, naming `parent` as its /Parent.
// It holds neither /FT nor /TU, so that the checks that read them climb its /Parent chain.
std::string form_document(ValidationProfile profile, std::string_view parent)
{
    TaggedDocument document = declaring(profile);
    document.annotations = "[13 0 R]";
    document.more_kids = " 15 0 R";
    document.parent_tree = "0 [9 0 R] 1 15 0 R";
    document.more = {
        {13, fmt::format("<< /Type /Annot /Subtype /Widget /T (name) /Rect [20 20 120 40] /F 4 "
                         "/StructParent 1 /AP << /N 14 0 R >> /P 3 0 R{} >>",
                         parent.empty() ? "" : fmt::format(" /Parent {}", parent))},
        {15, "<< /Type /StructElem /S /Form /P 7 0 R /Pg 3 0 R /Alt (Name) /K << /Type /OBJR /Obj 13 0 R >> >>"},
    };
    document.streams = {{14, "/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "/Tx BMC EMC"}};
    return built(document);
}

TEST(ValidationReadingsTest, AWidgetThatIsItsOwnParentGetsAReport)
{
    std::vector<Case> cases;
    for (const ValidationProfile profile : {PdfA2b, PdfUa1}) {
        cases.push_back({"a widget without /Parent", form_document(profile, ""), profile, {}});
        cases.push_back({"a widget that is its own /Parent", form_document(profile, "13 0 R"), profile, {}});
    }
    expect_outcomes(cases);
}

// ---- A document that needs a password ---------------------------------------------------------

// The standard security handler, revision 2, whose user entry no password opens: the empty user
// password does not open the document, and it stays encrypted. /P allows accessibility.
std::string encrypted_document(ValidationProfile profile)
{
    TaggedDocument document = declaring(profile);
    document.trailer_entries = " /Encrypt 20 0 R";
    document.more = {{20, fmt::format("<< /Filter /Standard /V 1 /R 2 /P -4 /O <{0}> /U <{0}> >>", std::string(64, 'A'))}};
    return built(document);
}

TEST(ValidationReadingsTest, PdfUa1RefusesADocumentThatNeedsAPassword)
{
    const std::string needs_password = "the document needs a password";
    expect_outcomes({
        {"unencrypted", built(declaring(PdfUa1)), PdfUa1, {}},
        {"needs a password", encrypted_document(PdfUa1), PdfUa1, {}, needs_password},
        // PDF/A forbids encryption: its rule says so, and nothing else is judged.
        {"unencrypted", built(declaring(PdfA2b)), PdfA2b, {}},
        {"needs a password", encrypted_document(PdfA2b), PdfA2b, {"PDFA2B-ENCRYPTION-001"}},
    });
}

// ---- Role maps under PDF/A-1 -------------------------------------------------------------------

TEST(ValidationReadingsTest, PdfA1ReadsRoleMapsWithPdf14StandardTypes)
{
    const auto document = [](ValidationProfile profile, std::string_view element, std::string_view role_map) {
        TaggedDocument tagged = declaring(profile);
        tagged.element = element;
        tagged.role_map = role_map;
        return built(tagged);
    };
    constexpr std::string_view ruby = "<< /Ruby /Span /RB /Span /RT /Span >>";
    std::vector<Case> cases;
    for (const ValidationProfile profile : {PdfA1a, PdfA2a}) {
        cases.push_back({"a paragraph", document(profile, "P", ""), profile, {}});
    }
    cases.insert(cases.end(), {
        {"Ruby mapped to Span", document(PdfA1a, "Ruby", ruby), PdfA1a, {}},
        {"Ruby mapped to Span", document(PdfA2a, "Ruby", ruby), PdfA2a, {"PDFA2A-STRUCT-TREE-ROLE-MAP-STANDARD-001"}},
        {"an unmapped THead", document(PdfA1a, "THead", ""), PdfA1a, {"PDFA1A-STRUCT-TREE-ROLE-MAP-001"}},
        {"an unmapped THead", document(PdfA2a, "THead", ""), PdfA2a, {}},
    });
    expect_outcomes(cases);
}

// ---- A TrueType subset with only a Macintosh cmap subtable -------------------------------------

// A subset of two glyphs (.notdef and A) whose cmap has only a (1,0) subtable, shown as "A" in a
// non-symbolic font of `encoding`.
TaggedDocument truetype_document(ValidationProfile profile, std::string_view encoding)
{
    using namespace font_embedding::font_fixtures;
    const auto [glyf, loca] = glyf_and_loca({simple_glyph(), simple_glyph()});
    const Bytes program = build_sfnt({{"cmap", cmap_table({{1, 0, cmap_format0({{65, 1}})}})},
                                      {"glyf", glyf},
                                      {"head", head_table(1000)},
                                      {"hhea", hhea_table(2)},
                                      {"hmtx", hmtx_table({500, 500})},
                                      {"loca", loca},
                                      {"maxp", maxp_table(2)}});
    TaggedDocument document = declaring(profile);
    document.content = "/P << /MCID 0 >> BDC /Gray cs 0 sc BT /F1 12 Tf 10 10 Td (A) Tj ET EMC";
    document.resource_entries = "/Font << /F1 10 0 R >>";
    document.more = {
        {10, fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sample /FirstChar 65 /LastChar 65 "
                         "/Widths [500] /FontDescriptor 11 0 R /Encoding {} >>",
                         encoding)},
        {11, "<< /Type /FontDescriptor /FontName /ABCDEF+Sample /Flags 32 /FontBBox [0 0 500 700] /ItalicAngle 0 "
             "/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >>"},
    };
    document.streams = {{12, fmt::format("/Length1 {}", program.size()), std::string(program.begin(), program.end())}};
    return document;
}

TEST(ValidationReadingsTest, OnlyDifferencesAskATrueTypeProgramForAMicrosoftUnicodeCmap)
{
    constexpr std::string_view differences = "<< /BaseEncoding /MacRomanEncoding /Differences [65 /A] >>";
    expect_outcomes({
        {"MacRoman", built(truetype_document(PdfUa1, "/MacRomanEncoding")), PdfUa1, {}},
        {"MacRoman with /Differences", built(truetype_document(PdfUa1, differences)), PdfUa1,
         {"PDFUA1-FONT-UNICODE-MAPPING-001", "PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001"}},
        {"MacRoman", built(truetype_document(PdfA2b, "/MacRomanEncoding")), PdfA2b, {}},
        {"MacRoman with /Differences", built(truetype_document(PdfA2b, differences)), PdfA2b,
         {"PDFA2B-TRUETYPE-NONSYMBOLIC-ENCODING-001"}},
    });
}

}  // namespace
}  // namespace tessik::validation
