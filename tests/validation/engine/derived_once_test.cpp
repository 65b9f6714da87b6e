// What a validation derives from one object is derived once, however many uses share the object:
// counted by the ledger, with repeated work reused and done again in full, and the reports alike.
#include <tessik/engine/json.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/work_ledger.hpp>

#include "../fonts/font_program_builders.hpp"
#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

struct Validated {
    std::string report;  // text and JSON, or the error
    work_ledger::WorkCounts counts;
};

Validated validated(const std::string& file, ValidationProfile profile, bool reuse_repeated_work)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto report = validate_bytes_with_mode(std::make_shared<const std::string>(file), profile, work,
                                                 ValidationMode::Exhaustive, reuse_repeated_work);
    if (!report) {
        return {"error: " + report.error().message(), work.counts()};
    }
    const auto json = json::write_json(json::json_report(*report));
    return {report::text_report(*report) + "\n" + (json ? *json : "json: " + json.error()), work.counts()};
}

constexpr std::array compared_profiles{ValidationProfile::PdfA1b, ValidationProfile::PdfA2b, ValidationProfile::PdfUa1};

// The file validated with repeated work reused and done again in full, which report alike.
std::pair<Validated, Validated> validated_both_ways(const std::string& file, ValidationProfile profile)
{
    Validated reused = validated(file, profile, true);
    Validated again = validated(file, profile, false);
    EXPECT_EQ(reused.report, again.report);
    return {std::move(reused), std::move(again)};
}

// One page showing a letter in each of `fonts` simple fonts (objects from 10), whose encoding
// dictionaries all name /Differences array 5 of `entries` names; the Info dictionary names the
// string object 6 under six keys.
std::string shared_derivations_document(std::size_t fonts, std::size_t entries)
{
    std::string font_resources;
    std::string shown;
    std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
    };
    for (std::size_t font = 0; font < fonts; ++font) {
        font_resources += fmt::format(" /F{} {} 0 R", font, 10 + font);
        shown += fmt::format(" /F{} 12 Tf (A) Tj", font);
        objects.emplace_back(10 + font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 "
                                        "/LastChar 65 /Widths [600] /Encoding << /Differences 5 0 R >> >>");
    }
    objects.emplace_back(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources "
                                        "<< /Font <<{} >> >> /Contents 4 0 R >>",
                                        font_resources));
    const std::string content = fmt::format("BT{} ET", shown);
    objects.emplace_back(4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    std::string differences = "[0";
    for (std::size_t entry = 0; entry < entries; ++entry) {
        differences += entry % 256 == 65 ? " /A" : " /g" + std::to_string(entry);
        if (entry % 256 == 255) {
            differences += " 0";
        }
    }
    objects.emplace_back(5, differences + "]");
    objects.emplace_back(6, "(" + std::string(100000, 't') + ")");
    return test::file_of_objects(objects, "<< /Size 100 /Root 1 0 R /Info << /Title 6 0 R /Author 6 0 R "
                                          "/Subject 6 0 R /Keywords 6 0 R /Creator 6 0 R /Producer 6 0 R >> >>");
}

TEST(DerivedOnceTest, SharedDifferencesAndTextStringsAreDerivedOncePerValidation)
{
    constexpr std::size_t fonts = 40;
    const std::string file = shared_derivations_document(fonts, 5000);
    for (const ValidationProfile profile : compared_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto [reused, again] = validated_both_ways(file, profile);
        EXPECT_EQ(reused.counts.values_derived[object_memo::Derived::EncodingDifferences], 1U);
        EXPECT_GE(again.counts.values_derived[object_memo::Derived::EncodingDifferences], fonts);
        EXPECT_EQ(reused.counts.values_derived[object_memo::Derived::TextString], 1U);
        EXPECT_EQ(again.counts.values_derived[object_memo::Derived::TextString], 6U);
    }
}

// One document that every memo of a validation has work to spare in: a page listed three times
// (the second listing is recorded, the third served) whose /Annots array holds a note without
// appearance and a link written in place, with a forbidden action in its /AA; a form painted
// twice; two fonts naming one /Differences array; one text string named by two Info keys.
std::string every_memo_document()
{
    const std::string content = "/Fm0 Do /Fm0 Do BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET";
    const std::string form = "0 0 1 1 re f";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 "
                             "/Widths [600] /Encoding << /Differences 5 0 R >> >>";
    return test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 3 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 10 0 R "
                "/F2 11 0 R >> /XObject << /Fm0 7 0 R >> >> /Contents 4 0 R /Annots [<< /Type /Annot /Subtype /Text "
                "/Rect [0 0 10 10] /F 4 >> << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /URI "
                "/URI (http://x) >> >>] /AA << /O << /S /Launch /F (a) >> >> >>"},
            {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)},
            {5, "[65 /A]"},
            {6, "(a title)"},
            {7, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length {} >>\nstream\n{}\nendstream",
                            form.size(), form)},
            {10, font},
            {11, font},
        },
        "<< /Size 12 /Root 1 0 R /Info << /Title 6 0 R /Author 6 0 R >> >>");
}

// A logical structure whose elements share what they read: two lists naming one /K array, two
// Form elements naming one attribute object and two naming one class array, two paragraphs
// naming one /Lang string and two tables naming one /K array of rows.
std::string shared_structure_document()
{
    const std::string content = "/P <</MCID 0>> BDC ET EMC";
    return test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> /Lang (en) >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /StructParents 0 >>"},
            {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)},
            {5, "<< /Type /StructTreeRoot /ClassMap << /cls << /O /Layout >> >> /K [10 0 R 11 0 R 12 0 R 13 0 R "
                "14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R] >>"},
            {10, "<< /S /L /P 5 0 R /K 20 0 R >>"},
            {11, "<< /S /L /P 5 0 R /K 20 0 R >>"},
            {12, "<< /S /Form /P 5 0 R /A 21 0 R >>"},
            {13, "<< /S /Form /P 5 0 R /A 21 0 R >>"},
            {14, "<< /S /Form /P 5 0 R /C 22 0 R >>"},
            {15, "<< /S /Form /P 5 0 R /C 22 0 R >>"},
            {16, "<< /S /P /P 5 0 R /Lang 23 0 R >>"},
            {17, "<< /S /P /P 5 0 R /Lang 23 0 R >>"},
            {18, "<< /S /Table /P 5 0 R /K 24 0 R >>"},
            {19, "<< /S /Table /P 5 0 R /K 24 0 R >>"},
            {20, "[<< /S /LI /P 10 0 R >> << /S /Caption /P 10 0 R >> << /S /Caption /P 10 0 R >>]"},
            {21, "<< /O /PrintField /Role /tv >>"},
            {22, "[/cls]"},
            {23, "(en_GB)"},
            {24, "[<< /S /TR /P 18 0 R /K [<< /S /TD /P 18 0 R >> << /S /TD /P 18 0 R >>] >> "
                 "<< /S /TR /P 18 0 R /K << /S /TD /P 18 0 R >> >>]"},
        },
        "<< /Size 25 /Root 1 0 R >>");
}

// An interactive form whose /XFA array names one packet stream twice, neither of them config.
std::string shared_xfa_document()
{
    const std::string packet = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/2.8/\"/>";
    return test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA [(template) 5 0 R (datasets) 5 0 R] >> >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
            {5, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", packet.size(), packet)},
        },
        "<< /Size 6 /Root 1 0 R >>");
}

// Optional content whose default configuration and one other name one /Order array, with a
// nested array in it.
std::string shared_order_document()
{
    return test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Name (d) /Order 7 0 R >> "
                "/Configs [<< /Name (e) /Order 7 0 R >>] >> >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
            {5, "<< /Type /OCG /Name (a) >>"},
            {6, "<< /Type /OCG /Name (b) >>"},
            {7, "[5 0 R [6 0 R]]"},
        },
        "<< /Size 8 /Root 1 0 R >>");
}

// Fonts and colours whose readings repeat: two Type 0 fonts over CIDFontType2 fonts sharing one
// descriptor and embedded program, whose /W names one array in two groups; a Type 3 font shown
// twice; a tiling pattern selected twice; two Separation spaces of one colorant, the second
// selected on the page and in a form; two DeviceN spaces naming one array of colorants.
std::string shared_fonts_and_colours_document()
{
    const std::string program = [] {
        namespace fixtures = font_embedding::font_fixtures;
        const fixtures::Bytes bytes = fixtures::build_sfnt({
            {"head", fixtures::head_table(2048)},
            {"hhea", fixtures::hhea_table(3)},
            {"hmtx", fixtures::hmtx_table({0, 1024, 2048})},
            {"maxp", fixtures::maxp_table(3)},
        });
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::string content = "BT /C0 12 Tf <00010002> Tj /C1 12 Tf <0001> Tj /T3 12 Tf (a) Tj (a) Tj ET "
                                "/Pattern cs /P0 scn 0 0 10 10 re f /P0 scn 0 0 20 20 re f "
                                "/S0 cs 1 sc /S1 cs 1 sc /D0 cs 1 sc /D1 cs 1 sc /Fm0 Do";
    const std::string form = "/S1 cs 1 sc 0 0 1 1 re f";
    const std::string tile = "0 0 1 1 re f";
    const std::string glyph = "1000 0 d0";
    const std::string tint = "{pop 0 0 0}";
    const auto stream = [](std::string_view dictionary, std::string_view data) {
        return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
    };
    return test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /C0 10 0 R /C1 11 0 R "
                "/T3 14 0 R >> /Pattern << /P0 16 0 R >> /ColorSpace << /S0 [/Separation /Spot /DeviceGray 18 0 R] "
                "/S1 19 0 R /D0 [/DeviceN 23 0 R /DeviceCMYK 22 0 R] /D1 [/DeviceN 23 0 R /DeviceCMYK 22 0 R] >> "
                "/XObject << /Fm0 20 0 R >> >> /Contents 4 0 R >>"},
            {4, stream("", content)},
            {10, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [12 0 R] >>"},
            {11, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [12 0 R] >>"},
            {12, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering "
                 "(Identity) /Supplement 0 >> /CIDToGIDMap /Identity /FontDescriptor 13 0 R /W [1 17 0 R 2 17 0 R] >>"},
            {13, "<< /Type /FontDescriptor /FontName /X /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
                 "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 15 0 R >>"},
            {14, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /a 21 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                 "/Widths [1000] /Resources << >> >>"},
            {15, stream("", program)},
            {16, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>",
                        tile)},
            {17, "[1024]"},
            {18, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{pop 0}")},
            {19, "[/Separation /Spot /DeviceCMYK 22 0 R]"},
            {20, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /S1 19 0 R >> >>",
                        form)},
            {21, stream("", glyph)},
            {22, stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", tint)},
            {23, "[/Gold]"},
        },
        "<< /Size 24 /Root 1 0 R >>");
}

// What a count of the ledger says about a memo: the work it makes, which reuse makes less of,
// or the work it hands out again, which doing every repeat again in full never does.
enum class Measures { Made, Reused };

struct MemoCount {
    std::string_view name;
    std::uint64_t work_ledger::WorkCounts::*count;
    Measures measures;
};

using Counts = work_ledger::WorkCounts;

// Every count of the ledger that measures a memo, and every count that does not: a count added to
// the ledger must join one list (a memo's joins the first) or this file does not compile.
constexpr std::array memo_counts{
    MemoCount{"content replay records", &Counts::replayed_content_records, Measures::Reused},
    MemoCount{"content replays", &Counts::replayed_content_executions, Measures::Reused},
    MemoCount{"listing findings", &Counts::listing_findings_replayed, Measures::Reused},
    MemoCount{"annotation listings", &Counts::annotation_positions_visited, Measures::Made},
    MemoCount{"resource names", &Counts::content_resource_lookups, Measures::Made},
    MemoCount{"Unicode names of resources", &Counts::unicode_name_objects_walked, Measures::Made},
    MemoCount{"page dictionaries", &Counts::page_dictionaries_judged, Measures::Made},
    MemoCount{"/Lang verdicts", &Counts::structure_languages_judged, Measures::Made},
    MemoCount{"table layouts", &Counts::table_layouts, Measures::Made},
    MemoCount{"Type 3 fonts", &Counts::type3_fonts_read, Measures::Made},
    MemoCount{"pattern fallbacks", &Counts::pattern_fallbacks_made, Measures::Made},
    MemoCount{"font program verdicts", &Counts::font_programs_tested, Measures::Made},
    MemoCount{"Separation agreement", &Counts::separation_agreements_tested, Measures::Made},
    MemoCount{"Separation walks", &Counts::separation_values_walked, Measures::Made},
    MemoCount{"DeviceN /Colorants answers", &Counts::devicen_colorant_names_read, Measures::Made},
    MemoCount{"DeviceN names' Unicode answers", &Counts::unicode_colorant_names_read, Measures::Made},
    MemoCount{"optional-content /Order verdicts", &Counts::order_entries_walked, Measures::Made},
};
constexpr std::array other_counts{
    &Counts::executed_content_operators, &Counts::visited_content_entries, &Counts::decoded_content_bytes,
    &Counts::decoded_other_bytes, &Counts::content_bytes_executed_again, &Counts::nested_validations,
    &Counts::content_context_texts, &Counts::inline_images_read, &Counts::evaluated_charstrings,
    &Counts::charstring_operations, &Counts::evaluated_font_programs, &Counts::structure_element_visits,
    &Counts::structure_elements_judged, &Counts::structure_kids_typed, &Counts::image_alternates_followed,
    &Counts::content_blocks_classified, &Counts::examined_actions,
    &Counts::drawn_bytes_marked, &Counts::drawn_bytes_kept, &Counts::shown_codes_merged, &Counts::walk_visits,
    &Counts::walk_leaf_entries, &Counts::parent_climb_steps,
};
static_assert(sizeof(Counts) == sizeof(object_memo::DerivationCounts) +
                                    (memo_counts.size() + other_counts.size()) * sizeof(std::uint64_t),
              "every count of the ledger is listed, as a memo's or as another");

// Turning reuse off turns off every memo at once, whatever check keeps it: what each hands out
// again is nothing, what each makes (the values of the object memo, kind by kind, among them) is
// made at every use, and the reports stay the same. Each memo has work to spare in one of the
// documents under one of the profiles at least.
TEST(DerivedOnceTest, OneSwitchTurnsOffEveryMemo)
{
    struct Document {
        std::string_view name;
        std::string bytes;
    };
    const std::vector<Document> documents{
        {"every memo", every_memo_document()},
        {"structure", shared_structure_document()},
        {"XFA", shared_xfa_document()},
        {"optional content", shared_order_document()},
        {"fonts and colours", shared_fonts_and_colours_document()},
    };
    constexpr std::array profiles{ValidationProfile::PdfA1b, ValidationProfile::PdfA2b, ValidationProfile::PdfA2a,
                                  ValidationProfile::PdfUa1};
    std::vector<bool> memo_spared(memo_counts.size(), false);
    std::array<bool, object_memo::derived_kinds> kind_spared{};
    for (const Document& document : documents) {
        for (const ValidationProfile profile : profiles) {
            SCOPED_TRACE(fmt::format("{} as {}", document.name, report::as_str(profile)));
            const auto [reused, again] = validated_both_ways(document.bytes, profile);
            for (std::size_t index = 0; index < memo_counts.size(); ++index) {
                const MemoCount& memo = memo_counts[index];
                SCOPED_TRACE(std::string(memo.name));
                const std::uint64_t when_reused = reused.counts.*memo.count;
                const std::uint64_t when_again = again.counts.*memo.count;
                if (memo.measures == Measures::Reused) {
                    EXPECT_EQ(when_again, 0U);
                    memo_spared[index] = memo_spared[index] || when_reused > 0;
                } else {
                    EXPECT_LE(when_reused, when_again);
                    memo_spared[index] = memo_spared[index] || when_reused < when_again;
                }
            }
            for (std::size_t kind = 0; kind < object_memo::derived_kinds; ++kind) {
                SCOPED_TRACE(fmt::format("derived kind {}", kind));
                const std::uint64_t when_reused = reused.counts.values_derived.made[kind];
                const std::uint64_t when_again = again.counts.values_derived.made[kind];
                EXPECT_LE(when_reused, when_again);
                kind_spared[kind] = kind_spared[kind] || when_reused < when_again;
            }
        }
    }
    for (std::size_t index = 0; index < memo_counts.size(); ++index) {
        EXPECT_TRUE(memo_spared[index]) << memo_counts[index].name << " never had work to spare";
    }
    for (std::size_t kind = 0; kind < object_memo::derived_kinds; ++kind) {
        EXPECT_TRUE(kind_spared[kind]) << "derived kind " << kind << " never had work to spare";
    }

    // The first document has work to spare in each of these memos under every profile, and is
    // counted exactly where the counts are plain.
    for (const ValidationProfile profile : compared_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto [reused, again] = validated_both_ways(documents.front().bytes, profile);
        for (const auto count : {&Counts::replayed_content_executions, &Counts::listing_findings_replayed}) {
            EXPECT_GT(reused.counts.*count, 0U);
            EXPECT_EQ(again.counts.*count, 0U);
        }
        EXPECT_LT(reused.counts.annotation_positions_visited, again.counts.annotation_positions_visited);
        if (profile == ValidationProfile::PdfA2b) {
            // The resources of the page listed again are walked again.
            EXPECT_LT(reused.counts.unicode_name_objects_walked, again.counts.unicode_name_objects_walked);
        }
        EXPECT_EQ(reused.counts.values_derived[object_memo::Derived::EncodingDifferences], 1U);
        EXPECT_GT(again.counts.values_derived[object_memo::Derived::EncodingDifferences], 1U);
        EXPECT_EQ(reused.counts.values_derived[object_memo::Derived::TextString], 1U);
        EXPECT_EQ(again.counts.values_derived[object_memo::Derived::TextString], 2U);
    }
}

}  // namespace
}  // namespace tessik::validation
