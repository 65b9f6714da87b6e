// Remembered executions of forms, glyph procedures, patterns and page content: random documents
// that repeat them under different graphics states, colour spaces, marked content, fonts,
// resources and pages give the same content summary, and the same reports, whether repeats are
// replayed or executed again; a stream repeated through any path costs its operators once.
#include <tessik/content/content_executor.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/engine/json.hpp>
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_nested.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include "content_summary_comparison.hpp"
#include "fuzz_replay.hpp"
#include "pdf_builder.hpp"
#include "type0_form_document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::content_support {
namespace {

using test_support::expect_same_summary;

// ---- Random documents -------------------------------------------------------------------------
//
// Object numbers: 1 catalog, 2 page tree, 3.. pages, 10 shared resources, 11-13 forms, 14 a
// Type 3 font, 15-16 its glyph procedures, 17 its /CharProcs, 18 an image with soft mask 19, 20 a
// tiling pattern, 21 a shading, 22 an ICC profile stream, 23 an alternate of image 18 (the soft
// mask is the other), 40.. page contents.

constexpr std::uint32_t first_page = 3;
constexpr std::uint32_t first_contents = 40;
constexpr std::array<std::int64_t, 2> structure_mcids{5, 6};

// Operators a form, glyph procedure or page draws from.
constexpr std::array<std::string_view, 46> snippets{
    "1 0 0 RG", "0.5 g", "0 0 0 1 k", "/CS0 cs 0 sc", "/CS1 CS 0 0 0 0 SCN", "/CS1 cs 1 0 0 0 scn",
    "/Pattern cs /P0 scn", "/GS0 gs", "/GS1 gs", "/GS2 gs", "q", "Q", "BT /F1 10 Tf (ab) Tj ET",
    "BT /F2 10 Tf (hi) Tj ET", "(ba) Tj", "[(a) 3 (b)] TJ", "3 Tr", "0 Tr", "/Fm0 Do", "/Fm1 Do", "/Fm2 Do",
    "/Im0 Do", "/Sh0 sh", "0 0 m 1 1 l S", "0 0 1 1 re f", "B", "/Span << /ActualText (x) >> BDC",
    "/P /MC0 BDC", "/Span /MC1 BDC", "/Span /MC2 BDC", "/P /MC3 BDC", "/Artifact BMC", "/P BMC", "EMC", "EMC",
    "/Foo ri", "/Perceptual ri", "foo", "1e40 0 m", "99999999999 0 m", "<4142> Tj", "/Tag MP", "/Tag /MC0 DP",
    "BI /W 1 /H 1 /CS /RGB /BPC 8 /F /LZW /I true ID\nabc\nEI", "/Span << /Alt (x) /E (y) >> BDC",
    "/F2 5 Tf (c) Tj"};

constexpr std::string_view shared_resource_entries =
    "/Font << /F1 14 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
    " /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <000000FFFFFF>] /CS1 [/ICCBased 22 0 R] >>"
    " /ExtGState << /GS0 << /OP true /op true /OPM 1 >> /GS1 << /CA 0.5 >> /GS2 << /BM /Multiply >> >>"
    " /Properties << /MC0 << /MCID 5 >> /MC1 << /Lang (en-US) >> /MC2 << /Lang (x!) >>"
    " /MC3 << /ActualText (t) /MCID 6 >> >>"
    " /XObject << /Fm0 11 0 R /Fm1 12 0 R /Fm2 13 0 R /Im0 18 0 R >> /Pattern << /P0 20 0 R >>"
    " /Shading << /Sh0 21 0 R >>";

class DocumentGenerator {
public:
    explicit DocumentGenerator(std::uint32_t seed) : random_(seed) {}

    // The document, and which of its marked content gets a language from the structure tree.
    std::string document(content_support::TaggedTextLanguage& tagged)
    {
        const std::uint32_t pages = 1 + below(4);
        test::PdfBuilder builder;
        builder.header().object(1, 0, chance(2) ? "<< /Type /Catalog /Pages 2 0 R /Lang (en) >>"
                                                : "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (std::uint32_t page = 0; page < pages; ++page) {
            kids += fmt::format("{} 0 R ", first_page + page);
        }
        builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
        for (std::uint32_t page = 0; page < pages; ++page) {
            builder.object(first_page + page, 0, page_body(page));
            builder.stream(first_contents + page, 0, "", content(8 + below(30), true));
            for (const std::int64_t mcid : structure_mcids) {
                if (chance(2)) {
                    tagged.insert({PdfObjectId{first_page + page, 0}, mcid});
                }
            }
        }
        builder.object(10, 0, fmt::format("<< {} >>", shared_resource_entries));
        for (std::uint32_t form = 11; form <= 13; ++form) {
            builder.stream(form, 0, form_entries(), content(2 + below(12), false));
        }
        builder.object(14, 0,
                       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.001 0 0 0.001 0 0]"
                       " /CharProcs 17 0 R /Encoding << /Type /Encoding /Differences [97 /a /b] >>"
                       " /FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources 10 0 R >>");
        builder.stream(15, 0, "", glyph_procedure());
        builder.stream(16, 0, "", glyph_procedure());
        builder.object(17, 0, "<< /a 15 0 R /b 16 0 R >>");
        builder.stream(18, 0,
                       "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB"
                       " /BitsPerComponent 8 /SMask 19 0 R /Alternates [<< /Image 19 0 R >> << /Image 23 0 R >>]",
                       "abc");
        builder.stream(19, 0, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       "a");
        builder.stream(20, 0, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources 10 0 R",
                       content(1 + below(4), false));
        builder.object(21, 0, "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 1] >>");
        builder.stream(22, 0, "/N 4", "not a profile");
        builder.stream(23, 0, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                       "abcd");
        builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", first_contents + pages));
        return builder.build();
    }

private:
    std::uint32_t below(std::uint32_t bound) { return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_); }
    bool chance(std::uint32_t one_in) { return below(one_in) == 0; }

    std::string page_body(std::uint32_t page)
    {
        // Shared resources, or a copy of them of the page's own: forms then resolve against
        // different page resources; a page's own may differ in what some names find.
        std::string resources = "10 0 R";
        if (chance(2)) {
            resources = fmt::format("<< {} >>", shared_resource_entries);
            if (chance(2)) {
                resources.replace(resources.find("/Helvetica"), 10, fmt::format("/Times{}", page));
                resources.replace(resources.find("/OPM 1"), 6, "/OPM 0");
            }
        }
        const std::string_view group = chance(4) ? " /Group << /S /Transparency >>" : "";
        // Pages share content streams too: the first page's, or their own listed twice.
        std::string contents = fmt::format("{} 0 R", first_contents + page);
        switch (below(4)) {
        case 0: contents = fmt::format("[{} 0 R {} 0 R]", first_contents, first_contents + page); break;
        case 1: contents = fmt::format("[{0} 0 R {0} 0 R]", first_contents + page); break;
        default: break;
        }
        return fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources {} /Contents {}{} >>",
                           resources, contents, group);
    }

    // A form's own resources: none (names come from the page), the shared ones, or a few.
    std::string form_entries()
    {
        std::string entries = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
        switch (below(4)) {
        case 0: break;
        case 1: entries += " /Resources 10 0 R"; break;
        case 2:
            entries += " /Resources << /XObject << /Fm0 11 0 R /Fm1 12 0 R /Fm2 13 0 R >>"
                       " /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";
            break;
        default: entries += " /Resources 10 0 R /Group << /S /Transparency /CS /DeviceRGB >>"; break;
        }
        return entries;
    }

    std::string glyph_procedure()
    {
        std::string text = chance(2) ? "1000 0 d0\n" : "1000 0 0 0 10 10 d1\n";
        return text + content(1 + below(6), false);
    }

    // Operators drawn from the pool; a page paints forms and shows Type 3 text more often.
    std::string content(std::uint32_t operators, bool is_page)
    {
        std::string text;
        for (std::uint32_t count = 0; count < operators; ++count) {
            if (is_page && chance(3)) {
                // Painted twice in a row too: the same state, marked content and page.
                const std::string paint = fmt::format("/Fm{} Do", below(3));
                text += chance(2) ? paint : chance(2) ? paint + "\n" + paint : "BT /F1 10 Tf (abba) Tj (ab) Tj ET";
            } else {
                text += snippets[below(snippets.size())];
            }
            text += "\n";
        }
        return text;
    }

    std::mt19937 random_;
};

// ---- Summaries --------------------------------------------------------------------------------

struct LoadedDocument {
    std::shared_ptr<const std::string> bytes;
    pdf::Document document;
    std::vector<page_tree::PageEntry> pages;
};

LoadedDocument load(std::string bytes)
{
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    auto document = pdf::load_document(shared, pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value());
    const auto limits = limits::SafetyLimits::defaults();
    const auto catalog = catalog::resolve_catalog(*document, limits);
    EXPECT_TRUE(catalog && *catalog);
    auto pages = page_tree::collect_pages_outside_validation(*document, (*catalog)->dictionary, limits);
    EXPECT_TRUE(pages.has_value());
    return LoadedDocument{shared, std::move(*document), std::move(*pages)};
}

PdfResult<ContentExecutionSummary> walked(const LoadedDocument& loaded,
                                          const content_support::TaggedTextLanguage& tagged, bool remember,
                                          work_ledger::WorkLedger& work)
{
    const work_ledger::DocumentMemo memo(work, remember);
    DecodeCache cache;
    font_embedding::ShownTextReader fonts(loaded.document, work);
    return execute_content(loaded.document, loaded.pages, cache, tagged, work, fonts);
}

PdfResult<ContentExecutionSummary> walked(const LoadedDocument& loaded,
                                          const content_support::TaggedTextLanguage& tagged, bool remember,
                                          const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    work_ledger::WorkLedger work(limits);
    return walked(loaded, tagged, remember, work);
}

TEST(ContentReplayTest, RandomDocumentsGiveTheSameSummaryWithAndWithoutReplay)
{
    std::size_t walked_without_error = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        content_support::TaggedTextLanguage tagged;
        const LoadedDocument loaded = load(DocumentGenerator(seed).document(tagged));
        const auto replayed = walked(loaded, tagged, true);
        const auto executed = walked(loaded, tagged, false);
        ASSERT_EQ(replayed.has_value(), executed.has_value());
        if (!replayed) {
            EXPECT_EQ(replayed.error().message(), executed.error().message());
            continue;
        }
        ++walked_without_error;
        expect_same_summary(*replayed, *executed);
    }
    // The documents exercise replay, not only errors.
    EXPECT_GT(walked_without_error, 250U);
}

// A document of pages (objects 3..) showing `contents` against shared resources naming the font
// F1 and forms Fm0.. (objects 20..) of the given contents.
std::string form_document(const std::vector<std::string>& contents, const std::vector<std::string>& forms)
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    std::string names;
    for (std::size_t page = 0; page < contents.size(); ++page) {
        kids += fmt::format("{} 0 R ", first_page + page);
    }
    for (std::size_t form = 0; form < forms.size(); ++form) {
        names += fmt::format("/Fm{} {} 0 R ", form, 20 + form);
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()));
    for (std::size_t page = 0; page < contents.size(); ++page) {
        builder.object(static_cast<std::uint32_t>(first_page + page), 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /Resources 10 0 R /Contents {} 0 R >>",
                                   first_contents + page));
        builder.stream(static_cast<std::uint32_t>(first_contents + page), 0, "", contents[page]);
    }
    builder.object(10, 0, fmt::format("<< /XObject << {} >> /Font << /F1 11 0 R /F2 12 0 R >> >>", names));
    builder.object(11, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    builder.object(12, 0, "<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H /DescendantFonts [13 0 R] >>");
    builder.object(13, 0, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide >>");
    for (std::size_t form = 0; form < forms.size(); ++form) {
        builder.stream(static_cast<std::uint32_t>(20 + form), 0, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                       forms[form]);
    }
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", first_contents + contents.size()));
    return builder.build();
}

// Both walks of the document, which must agree; the replaying one is returned.
PdfResult<ContentExecutionSummary> agreed_walk(const std::string& bytes, const limits::SafetyLimits& limits)
{
    const LoadedDocument loaded = load(bytes);
    auto replayed = walked(loaded, {}, true, limits);
    const auto executed = walked(loaded, {}, false, limits);
    EXPECT_EQ(replayed.has_value(), executed.has_value());
    if (replayed && executed) {
        expect_same_summary(*replayed, *executed);
    } else if (!replayed && !executed) {
        EXPECT_EQ(replayed.error().message(), executed.error().message());
    }
    return replayed;
}

TEST(ContentReplayTest, ReplayedFormsHaveTheEffectsOfTheirExecution)
{
    auto limits = limits::SafetyLimits::defaults();
    // Fm0 opens an MCID: replayed inside Fm2 it marks Fm2 as it marked Fm1.
    const auto marked = agreed_walk(form_document({"/Fm1 Do /Fm2 Do"}, {"/P << /MCID 1 >> BDC EMC", "/Fm0 Do", "/Fm0 Do"}),
                                    limits);
    ASSERT_TRUE(marked.has_value());
    EXPECT_TRUE(marked->form_xobjects.at(PdfObjectId{22, 0}).contains_mcid);

    // A form that closes its caller's sequence leaves the caller's stack as executing it did.
    const auto closing = agreed_walk(
        form_document({"/Artifact BMC /Fm0 Do (y) Tj /Fm0 Do /P BMC /Fm0 Do", "/Fm0 Do /Fm0 Do"}, {"EMC /F1 1 Tf (x) Tj"}),
        limits);
    ASSERT_TRUE(closing.has_value());
    EXPECT_EQ(closing->untagged_content.size(), 6U);

    // Text shown by one form on two pages is counted on each page.
    const auto pages = agreed_walk(form_document({"/Fm0 Do /Fm0 Do", "/Fm0 Do"}, {"BT /F1 1 Tf (x) Tj ET"}), limits);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->fonts.size(), 1U);
    EXPECT_EQ(pages->fonts[0].shown_text.runs(), 3U);

    // A two-byte font's drawn strings are read each alone: a form's text is never read on from an
    // odd byte its caller left, which is a CID of its own string. Its marked text is filed under
    // each page it is shown on.
    const auto split = agreed_walk(form_document({"BT /F2 1 Tf <00> Tj ET /Fm0 Do /Fm0 Do", "/Fm0 Do <01> Tj /Fm0 Do"},
                                                 {"/P << /MCID 0 >> BDC BT /F2 1 Tf <4142> Tj ET EMC"}),
                                   limits);
    ASSERT_TRUE(split.has_value());
    ASSERT_EQ(split->fonts.size(), 1U);
    EXPECT_EQ(split->fonts[0].shown_text.drawn_cids(), (std::set<std::uint16_t>{0x0000, 0x4142}))
        << "the form's text read alone";
    EXPECT_EQ(split->fonts[0].shown_text.marked_codes().size(), 2U);

    // Operator tokens are the one raw text in findings: whatever bytes they hold stay as they are.
    const auto raw = agreed_walk(form_document({"/Fm0 Do /Fm0 Do"}, {"99999999999 \xFF" "0\xFF 1e40 \xFF" "1\xFF"}), limits);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->out_of_range_integers.size(), 2U);

    // A replay executes nothing: five paints of a form painting another three times are twenty
    // invocations run in full, and two when the repeats are replayed.
    const std::vector<std::string> forms{"/Fm1 Do /Fm1 Do /Fm1 Do", "0 g"};
    const LoadedDocument paints = load(form_document({"/Fm0 Do /Fm0 Do /Fm0 Do /Fm0 Do /Fm0 Do"}, forms));
    for (const auto& [remember, invocations] : {std::pair{false, std::size_t{20}}, std::pair{true, std::size_t{2}}}) {
        SCOPED_TRACE(remember ? "replayed" : "executed");
        limits.max_form_invocations = invocations - 1;
        EXPECT_FALSE(walked(paints, {}, remember, limits).has_value());
        limits.max_form_invocations = invocations;
        EXPECT_TRUE(walked(paints, {}, remember, limits).has_value());
    }
}

// A form painted again from the state its last replay started in is served from that replay's
// recording only where what the recording read still holds: Fm0 asks whether Fm1 is on the path,
// and inside Fm2, where it is not, the recording made inside Fm1 must not serve it.
TEST(ContentReplayTest, AFormPaintedAgainFromTheSameStateIsReplayedOnlyWhereItsPathReadsTheSame)
{
    const std::vector<std::string> forms{"/Fm1 Do 0 0 1 1 re f", "/Fm0 Do /Fm0 Do", "/Fm0 Do /Fm0 Do"};
    for (const std::string contents : {"/Fm1 Do /Fm2 Do /Fm1 Do /Fm2 Do", "/Fm2 Do /Fm1 Do /Fm1 Do /Fm2 Do"}) {
        SCOPED_TRACE(contents);
        const auto summary = agreed_walk(form_document({contents}, forms), limits::SafetyLimits::defaults());
        ASSERT_TRUE(summary.has_value());
        // Twice by the page and once by each of Fm0's eight paints: inside Fm1 the cycle guard
        // stops the paint after counting it, inside Fm2 it runs.
        EXPECT_EQ(summary->form_xobjects.at(PdfObjectId{21, 0}).references, 10U);
    }
}

// ---- Reports ----------------------------------------------------------------------------------

// The text and JSON reports, or the error, of one validation charging `work`.
std::string reports(const std::string& bytes, report::ValidationProfile profile, bool remember,
                    work_ledger::WorkLedger& work)
{
    const auto shared = std::make_shared<const std::string>(bytes);
    const work_ledger::DocumentMemo memo(work, remember);
    auto preparation = model::PdfDocument::prepare_for_validation(shared, work);
    if (!preparation) {
        return "preparation: " + preparation.error().message();
    }
    const model::InspectionPlan plan = model::InspectionPlan::for_profile(profile);
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    auto inspected = model::into_inspections(std::move(*preparation), *shared, work, plan, embedded_files);
    if (!inspected) {
        return "inspection: " + inspected.error().message();
    }
    const report::ValidationReport report = validation::validate_document(
        std::move(inspected->document), std::move(inspected->inspections), profile, validation::ValidationMode::Exhaustive);
    const auto json = json::write_json(json::json_report(report));
    return report::text_report(report) + "\n" + (json ? *json : "json: " + json.error());
}

// The same under the default limits.
std::string reports(const std::string& bytes, report::ValidationProfile profile, bool remember)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    return reports(bytes, profile, remember, work);
}

TEST(ContentReplayTest, RandomDocumentsGiveTheSameReportsWithAndWithoutReplay)
{
    using enum report::ValidationProfile;
    std::size_t reported = 0;
    for (std::uint32_t seed = 1001; seed <= 1120; ++seed) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        content_support::TaggedTextLanguage unused;
        const std::string bytes = DocumentGenerator(seed).document(unused);
        for (const report::ValidationProfile profile : {PdfA1b, PdfA2u, PdfUa1}) {
            const std::string replayed = reports(bytes, profile, true);
            EXPECT_EQ(replayed, reports(bytes, profile, false));
            reported += replayed.starts_with("inspection:") ? 0 : 1;
        }
    }
    EXPECT_GT(reported, 300U);
}

// ---- One stream repeated through every path ---------------------------------------------------

// The ways a document can run one stream again and again; and, to set beside them, a /Contents
// array, or annotations, of as many streams of their own with the same body (not repeat paths).
enum class RepeatPath {
    PageTreeKids,
    ContentsArray,
    Pages,
    Pattern,
    Form,
    GlyphAcrossFonts,
    Appearance,
    DistinctContents,
    DistinctAppearances
};
constexpr std::array<RepeatPath, 7> repeat_paths{RepeatPath::PageTreeKids, RepeatPath::ContentsArray, RepeatPath::Pages,
                                                 RepeatPath::Pattern,      RepeatPath::Form,
                                                 RepeatPath::GlyphAcrossFonts, RepeatPath::Appearance};

// Balanced operators a repeated stream is made of: whatever state a repeat starts in, it leaves
// the q and marked-content stacks as it found them, so every repeat starts alike.
constexpr std::array<std::string_view, 16> balanced_snippets{
    "1 0 0 RG", "0.5 g", "0 0 0 1 k", "q 0 0 1 1 re f Q", "0 0 m 1 1 l S", "BT /F1 10 Tf (ab) Tj ET", "/GS0 gs",
    "/P BMC 0 0 1 1 re f EMC", "/Artifact BMC 0 0 m 1 1 l S EMC", "foo", "/Span << /ActualText (x) >> BDC EMC",
    "/CS0 cs 0.5 sc", "3 Tr", "BT /F1 5 Tf [(a) 2 (b)] TJ ET", "/P /MC0 BDC BT /F1 1 Tf (c) Tj ET EMC", "1e40 0 m"};

// How the resources give the font F1: a reference to object 5, or a dictionary of their own, whose
// key and description name the content it is selected in (for a page's content, the page).
enum class FontEntry { Indirect, Direct };
constexpr std::array<FontEntry, 2> font_entries{FontEntry::Indirect, FontEntry::Direct};

// Objects: 1 catalog, 2 page tree, 3 the page (the first page), 4 shared resources, 5 a font, 6
// the form, 7 the pattern, 8 an ICC profile, 9 the page-content stream, 10 /CharProcs, 11 the
// glyph procedure; from 100 further pages, from 5000 Type 3 fonts, from 10000 further page-content
// or appearance streams. The page tree lists the page `kid_repeats` times.
std::string repeated_stream_document(RepeatPath path, std::size_t repeats, const std::string& body,
                                     std::size_t kid_repeats = 1, FontEntry font = FontEntry::Indirect)
{
    constexpr std::string_view font_dictionary = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string resources = fmt::format(
        "/Font << /F1 {} >> /ExtGState << /GS0 << /CA 0.5 >> >> /XObject << /Fm0 6 0 R >>"
        " /Pattern << /P0 7 0 R >> /ColorSpace << /CS0 [/ICCBased 8 0 R] >> /Properties << /MC0 << /MCID 3 >> >>",
        font == FontEntry::Direct ? font_dictionary : "5 0 R");
    const auto times = [&](std::string_view text) {
        std::string joined;
        for (std::size_t count = 0; count < repeats; ++count) {
            joined += text;
            joined += "\n";
        }
        return joined;
    };
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(4, 0, fmt::format("<< {} >>", resources));
    builder.object(5, 0, font_dictionary);
    builder.stream(6, 0, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 4 0 R", body);
    builder.stream(7, 0, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources 4 0 R",
                   body);
    builder.stream(8, 0, "/N 1", "not a profile");
    builder.stream(9, 0, "", body);
    builder.object(10, 0, "<< /a 11 0 R >>");
    builder.stream(11, 0, "", "1000 0 d0\n" + body);
    std::string kids = "3 0 R";
    for (std::size_t kid = 1; kid < kid_repeats; ++kid) {
        kids += " 3 0 R";
    }
    std::string page = "<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents 9 0 R >>";
    switch (path) {
    case RepeatPath::PageTreeKids: kids = times("3 0 R"); break;
    case RepeatPath::ContentsArray:
        page = fmt::format("<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents [{}] >>", times("9 0 R"));
        break;
    case RepeatPath::Pages:
        for (std::size_t more = 1; more < repeats; ++more) {
            const auto number = static_cast<std::uint32_t>(100 + more);
            kids += fmt::format(" {} 0 R", number);
            builder.object(number, 0, page);
        }
        break;
    case RepeatPath::Pattern: builder.stream(9, 0, "", times("/Pattern cs /P0 scn 0 0 1 1 re f")); break;
    case RepeatPath::Form: builder.stream(9, 0, "", times("/Fm0 Do")); break;
    case RepeatPath::GlyphAcrossFonts: {
        std::string fonts;
        std::string shows;
        for (std::size_t font = 0; font < repeats; ++font) {
            const auto number = static_cast<std::uint32_t>(5000 + font);
            fonts += fmt::format(" /T{} {} 0 R", font, number);
            shows += fmt::format("BT /T{} 1 Tf (a) Tj ET\n", font);
            builder.object(number, 0,
                           "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0]"
                           " /CharProcs 10 0 R /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97"
                           " /Widths [1000] /Resources 4 0 R >>");
        }
        page = fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /Font << {} >> >> /Contents 9 0 R >>", fonts);
        builder.stream(9, 0, "", shows);
        break;
    }
    case RepeatPath::Appearance:
        page = fmt::format("<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents 9 0 R /Annots [{}] >>",
                           times("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /AP << /N 6 0 R >> >>"));
        break;
    case RepeatPath::DistinctAppearances: {
        std::string annotations;
        for (std::size_t annotation = 0; annotation < repeats; ++annotation) {
            const auto number = static_cast<std::uint32_t>(10000 + annotation);
            annotations +=
                fmt::format(" << /Type /Annot /Subtype /Square /Rect [0 0 1 1] /AP << /N {} 0 R >> >>", number);
            builder.stream(number, 0, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 4 0 R", body);
        }
        page =
            fmt::format("<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents 9 0 R /Annots [{}] >>", annotations);
        break;
    }
    case RepeatPath::DistinctContents: {
        std::string entries = "9 0 R";
        for (std::size_t more = 1; more < repeats; ++more) {
            const auto number = static_cast<std::uint32_t>(10000 + more);
            entries += fmt::format(" {} 0 R", number);
            builder.stream(number, 0, "", body);
        }
        page = fmt::format("<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents [{}] >>", entries);
        break;
    }
    }
    const std::size_t pages = path == RepeatPath::PageTreeKids || path == RepeatPath::Pages ? repeats : kid_repeats;
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
    builder.object(3, 0, page);
    builder.xref_table("<< /Size 12 /Root 1 0 R >>");
    return builder.build();
}

std::string random_balanced_body(std::mt19937& random)
{
    std::string body;
    const std::size_t snippets = 30 + random() % 30;
    for (std::size_t count = 0; count < snippets; ++count) {
        body += balanced_snippets[random() % balanced_snippets.size()];
        body += "\n";
    }
    return body;
}

// Operators executed by one content walk of the document.
std::uint64_t operators_executed(const std::string& bytes, bool remember,
                                 const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const LoadedDocument loaded = load(bytes);
    work_ledger::WorkLedger work(limits);
    EXPECT_TRUE(walked(loaded, {}, remember, work).has_value());
    return work.counts().executed_content_operators;
}

// The walk's summary and the reports are the same whether repeats are replayed or executed.
void expect_same_with_and_without_replay(const std::string& bytes)
{
    const LoadedDocument loaded = load(bytes);
    const auto replayed = walked(loaded, {}, true);
    const auto executed = walked(loaded, {}, false);
    ASSERT_TRUE(replayed.has_value() && executed.has_value());
    expect_same_summary(*replayed, *executed);
    for (const report::ValidationProfile profile : {report::ValidationProfile::PdfA2b, report::ValidationProfile::PdfUa1}) {
        EXPECT_EQ(reports(bytes, profile, true), reports(bytes, profile, false));
    }
}

TEST(ContentReplayTest, AStreamRepeatedThroughAnyPathCostsItsOperatorsOnce)
{
    // What a repeat may cost: the few operators that reach the stream again, never the stream's.
    constexpr std::uint64_t per_repeat = 6;
    std::mt19937 random(52);
    for (const RepeatPath path : repeat_paths) {
        for (int seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(fmt::format("path {} seed {}", static_cast<int>(path), seed));
            const std::string body = random_balanced_body(random);
            const std::uint64_t once = operators_executed(repeated_stream_document(path, 1, body), true);
            const std::uint64_t ten = operators_executed(repeated_stream_document(path, 10, body), true);
            const std::uint64_t thousand = operators_executed(repeated_stream_document(path, 1000, body), true);
            // The streams of a /Contents array run on each other's state: a few runs until the
            // state they leave is the one they start from.
            EXPECT_LE(ten, 3 * once + per_repeat * 10);
            EXPECT_LE(thousand, ten + per_repeat * 990);
            // Without memory each repeat runs the stream: the count shows the work.
            EXPECT_GT(operators_executed(repeated_stream_document(path, 10, body), false), 5 * once);
        }
    }
}

TEST(ContentReplayTest, APageRepeatedInThePageTreeRepeatsItsContentsArrayFromRecords)
{
    // The page's streams run on each other's state; the page's repeats find every state recorded,
    // also where that state holds a font of the page's own resources, whose texts name the page.
    constexpr std::uint64_t per_repeat = 6;
    std::mt19937 random(5253);
    for (const FontEntry font : font_entries) {
        for (int seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(fmt::format("font {} seed {}", static_cast<int>(font), seed));
            const std::string body = random_balanced_body(random);
            const auto document = [&](std::size_t pages, std::size_t entries) {
                return repeated_stream_document(RepeatPath::ContentsArray, entries, body, pages, font);
            };
            const std::uint64_t one_page = operators_executed(document(1, 30), true);
            EXPECT_LE(operators_executed(document(30, 30), true), one_page + per_repeat * 30);
            EXPECT_LE(operators_executed(document(60, 60), true), one_page + per_repeat * 60);
            expect_same_with_and_without_replay(document(3, 4));
        }
    }
}

// What one content walk of the document costs, and the lazy check's pre-pass.
struct WalkWork {
    std::uint64_t operators = 0;
    std::uint64_t visited_entries = 0;         // /Contents entries, by the walk and its pre-pass
    std::uint64_t limit_check_entries = 0;     // by the lazy check's pre-pass

    bool operator==(const WalkWork&) const = default;
};

void PrintTo(const WalkWork& work, std::ostream* out)
{
    *out << fmt::format("{} operators, {} entries visited, {} by the limit check", work.operators,
                        work.visited_entries, work.limit_check_entries);
}

WalkWork walk_work(const std::string& bytes, bool remember)
{
    const LoadedDocument loaded = load(bytes);
    WalkWork work;
    work_ledger::WorkLedger walk(limits::SafetyLimits::defaults());
    walk.meter_input(bytes.size());  // as a validation of the document sets the meter's ceiling
    const auto summary = walked(loaded, {}, remember, walk);
    EXPECT_TRUE(summary.has_value()) << summary.error().message();
    work.operators = walk.counts().executed_content_operators;
    work.visited_entries = walk.counts().visited_content_entries;
    work_ledger::WorkLedger check(limits::SafetyLimits::defaults());
    EXPECT_TRUE(check_content_limits(loaded.document, loaded.pages, check).has_value());
    work.limit_check_entries = check.counts().visited_content_entries;
    return work;
}

TEST(ContentReplayTest, APageListedAgainCostsNoneOfItsContentsEntries)
{
    // A page that the page tree lists N times, whose /Contents lists M entries (one stream again
    // and again, or streams of their own), costs its entries on its first listing only: the
    // walk's work is that of one listing, about M, not N x M.
    const std::string body = "1 0 0 RG 0 0 1 1 re f /GS0 gs BT /F1 10 Tf (ab) Tj ET /CS0 cs 0.5 sc";
    for (const FontEntry font : font_entries) {
        for (const RepeatPath path : {RepeatPath::ContentsArray, RepeatPath::DistinctContents}) {
            for (const std::size_t entries : {1U, 10U, 1000U}) {
                SCOPED_TRACE(fmt::format("font {} path {} entries {}", static_cast<int>(font), static_cast<int>(path),
                                         entries));
                const WalkWork once = walk_work(repeated_stream_document(path, entries, body, 1, font), true);
                EXPECT_GE(once.visited_entries, entries);
                for (const std::size_t listings : {10U, 1000U}) {
                    EXPECT_EQ(walk_work(repeated_stream_document(path, entries, body, listings, font), true), once)
                        << listings << " listings";
                }
            }
        }
    }
    // Without memory every listing runs its entries: the counts show the work.
    const auto document = [&](std::size_t listings) {
        return repeated_stream_document(RepeatPath::DistinctContents, 10, body, listings);
    };
    const WalkWork executed = walk_work(document(10), false);
    EXPECT_GT(executed.operators, 9 * walk_work(document(1), false).operators);
    EXPECT_GT(executed.visited_entries, 5 * walk_work(document(1), false).visited_entries);
}

// What one content walk of the document costs in remembered executions served, records they
// added one by one, and operators executed.
struct ReplayWork {
    std::uint64_t served = 0;
    std::uint64_t records = 0;
    std::uint64_t operators = 0;
};

ReplayWork replay_work(const std::string& bytes, const limits::SafetyLimits& limits, bool reuse_repeated_work = true)
{
    const LoadedDocument loaded = load(bytes);
    work_ledger::WorkLedger work(limits);
    EXPECT_TRUE(walked(loaded, {}, reuse_repeated_work, work).has_value());
    return {work.counts().replayed_content_executions, work.counts().replayed_content_records,
            work.counts().executed_content_operators};
}

// A body that names its context in its records (colour spaces, an extended graphics state, text),
// which every listing adds under its own page, and one that records nothing of its own.
constexpr std::string_view recording_body = "1 0 0 RG 0 0 1 1 re f /GS0 gs BT /F1 10 Tf (ab) Tj ET /CS0 cs 0.5 sc";
constexpr std::string_view plain_body = "0 0 1 1 re f";
constexpr std::array<std::string_view, 2> appearance_bodies{recording_body, plain_body};

TEST(ContentReplayTest, APageListedAgainPaintsItsAppearancesFromOneRecord)
{
    // A page that the page tree lists N times, with M annotations that paint one form, or forms of
    // their own, as their appearance: the first listing paints M times, the second records its M
    // paints (served) as one execution, and each further listing is served from that
    // record: about 2 x M replays and two per listing (its /Contents and its appearances), not
    // N x M, and the form's operators run once. A listing adds one by one only the records of a
    // paint that names its page (the recording body selects two colour spaces and a graphics
    // state in its place; with them the paint's use of its form is placed again) and a few of its
    // /Contents, which shows the body too; the rest it counts with the listings before it.
    constexpr std::uint64_t per_listing = 2;
    constexpr std::uint64_t contents_records = 10;
    const auto limits = limits::SafetyLimits::unlimited();
    struct Painted {
        RepeatPath path;  // one form, or forms of their own
        std::string_view body;
        std::size_t annotations;
        std::uint64_t named_records;  // per paint: what a listing adds one by one
    };
    // A thousand listings of the recording body's records are a million records: fewer keep the
    // test quick.
    constexpr std::array<Painted, 6> cases{{{RepeatPath::Appearance, recording_body, 1, 3},
                                            {RepeatPath::Appearance, recording_body, 100, 3},
                                            {RepeatPath::Appearance, plain_body, 1, 0},
                                            {RepeatPath::Appearance, plain_body, 1000, 0},
                                            {RepeatPath::DistinctAppearances, recording_body, 100, 5},
                                            {RepeatPath::DistinctAppearances, plain_body, 1000, 0}}};
    for (const auto& [path, body, annotations, named_records] : cases) {
        SCOPED_TRACE(fmt::format("path {}: {} annotations painting {}", static_cast<int>(path), annotations, body));
        const auto document = [&](std::size_t listings) {
            return repeated_stream_document(path, annotations, std::string(body), listings);
        };
        const ReplayWork once = replay_work(document(1), limits);
        // One form is served for all but its first paint; forms of their own each run once.
        EXPECT_LE(once.served, annotations);
        const ReplayWork ten = replay_work(document(10), limits);
        EXPECT_LE(ten.served, once.served + annotations + per_listing * 10);
        const ReplayWork thousand = replay_work(document(1000), limits);
        EXPECT_LE(thousand.served, ten.served + per_listing * 990);
        EXPECT_LE(thousand.records, ten.records + (contents_records + named_records * annotations) * 990);
        EXPECT_EQ(thousand.operators, once.operators);
        // Painted in full, every listing runs each annotation's paint again.
        EXPECT_GE(replay_work(document(10), limits, false).operators, 10 * 2 * annotations);
    }
}

TEST(ContentReplayTest, APageListedAgainWithAppearancesReportsAsWhenPaintedInFull)
{
    // Painted in full, 40 listings x 300 paints pass the default form-invocation limit, which a
    // replay does not count: the reports are compared under a limit that painting in full fits.
    auto limits = limits::SafetyLimits::defaults();
    limits.max_form_invocations = 100'000;
    struct Listed {
        std::size_t listings;
        std::size_t annotations;
    };
    constexpr std::array<Listed, 4> shapes{{{2, 1}, {3, 5}, {10, 100}, {40, 300}}};
    using enum report::ValidationProfile;
    for (const RepeatPath path : {RepeatPath::Appearance, RepeatPath::DistinctAppearances}) {
        for (const std::string_view body : appearance_bodies) {
            for (const Listed shape : shapes) {
                const std::string bytes =
                    repeated_stream_document(path, shape.annotations, std::string(body), shape.listings);
                for (const report::ValidationProfile profile : {PdfA1b, PdfA2b, PdfA3a, PdfUa1}) {
                    SCOPED_TRACE(fmt::format("path {}: {} listings of {} annotations painting {}, profile {}",
                                             static_cast<int>(path), shape.listings, shape.annotations, body,
                                             static_cast<int>(profile)));
                    work_ledger::WorkLedger replayed(limits);
                    work_ledger::WorkLedger executed(limits);
                    EXPECT_EQ(reports(bytes, profile, true, replayed), reports(bytes, profile, false, executed));
                }
            }
        }
    }
}

TEST(ContentReplayTest, ADirectFontOfAPageListedAgainIsOneFontUseReportedOnce)
{
    // The font is not embedded. Every listing of the page reaches it in the one place the document
    // holds it: one font use, which counts the text of every listing and whose finding names the
    // first listing, also where a later stream shows text with the font an earlier one selected,
    // or one it saved and the later stream restores. /Contents lists the body three times.
    struct Case {
        std::string_view body;
        std::uint64_t operators;  // in the body
        std::size_t runs;         // of text shown with the font on one listing
    };
    constexpr std::array<Case, 2> cases{{
        {"(ab) Tj BT /F1 10 Tf (cd) Tj ET", 5, 5},  // (cd) in each stream, (ab) in the second and third
        {"Q (ab) Tj BT /F1 10 Tf ET q", 6, 2},      // (ab) in the second and third, after Q
    }};
    constexpr std::size_t listings = 5;
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.body);
        const std::string bytes = repeated_stream_document(RepeatPath::ContentsArray, 3, std::string(shape.body),
                                                           listings, FontEntry::Direct);
        expect_same_with_and_without_replay(bytes);
        const auto summary = walked(load(bytes), {}, true);
        ASSERT_TRUE(summary.has_value());
        ASSERT_EQ(summary->fonts.size(), 1u);
        const FontUse& use = summary->fonts[0];
        EXPECT_FALSE(use.key.object_id().has_value());
        EXPECT_EQ(*use.description, "direct font /F1 in page 1");
        EXPECT_EQ(use.shown_text.runs(), shape.runs * listings);
        const std::string reported = reports(bytes, report::ValidationProfile::PdfA2b, true);
        EXPECT_NE(reported.find("not embedded for direct font /F1 in page 1"), std::string::npos);
        EXPECT_EQ(reported.find("direct font /F1 in page 2"), std::string::npos);
        // The body runs twice, on no font and on the state it leaves; every other run, on this
        // listing or another, is replayed.
        EXPECT_EQ(operators_executed(bytes, true), 2 * shape.operators);
    }
}

TEST(ContentReplayTest, AlikeDirectFontsOfTwoPagesStayTwoFontUsesThroughASharedForm)
{
    // Pages 3 and 4 each write the same font in place in resources of their own, which the loaded
    // document may store once; the form has no resources and shows text with the page's /F1. A
    // run of the form on page 3 is no run on page 4: each page's font has its own use.
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(2, 0, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    for (const std::uint32_t page : {3U, 4U}) {
        builder.object(page, 0,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 5 0 R /Resources << /Font"
                       " << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Fm0 6 0 R >> >> >>");
    }
    builder.stream(5, 0, "", "/Fm0 Do");
    builder.stream(6, 0, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "BT /F1 10 Tf (ab) Tj ET");
    builder.xref_table("<< /Size 7 /Root 1 0 R >>");
    const std::string bytes = builder.build();
    expect_same_with_and_without_replay(bytes);
    const auto summary = walked(load(bytes), {}, true);
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->fonts.size(), 2u);
    EXPECT_NE(summary->fonts[0].key, summary->fonts[1].key);
    EXPECT_EQ(*summary->fonts[1].description, "direct font /F1 in page 2/XObject /Fm0");
    EXPECT_EQ(summary->fonts[1].shown_text.runs(), 1u);
}

TEST(ContentReplayTest, KeptFuzzInputsListingAPageThousandsOfTimesCostAboutOneListing)
{
    // Pages listed hundreds or thousands of times whose listings each ran /Contents arrays of
    // thousands of entries, Type 0 text, a direct font's text or thousands of annotations (up to
    // 25 million entries in all): the repeats are replayed, so about one listing's work remains.
    // Replays are charged as the listings they stand for, and the listing whose charge no longer
    // fits runs until the limit stops it: about one listing more.
    struct KeptInput {
        std::string_view name;
        std::uint64_t operators;  // at most
        std::uint64_t entries;    // /Contents entries visited, at most
        std::uint64_t marked;     // bytes of Type 0 text read, at most
    };
    const KeptInput kept[] = {
        {"page-listed-1000-times-whose-contents-list-a-stream-100-times", 400, 400, 400},
        {"page-listed-1000-times-with-an-annotation-listed-1000-times", 400, 400, 400},
        {"page-listed-1003-times-with-1002-contents-entries-and-1000-annotations", 400, 4'000, 400},
        // Two streams of 5,000 Tj: the second runs on no font, then on the state the first leaves.
        {"page-listed-304-times-with-a-direct-font-and-two-contents-streams", 10'100, 400, 20'100},
        {"page-listed-311-times-with-5002-annotations", 400, 400, 400},
        // One listing reads the Type 0 text of its 1,750 entries, about 100,000 bytes, as one
        // string; 5,013 listings read again would be 500 million.
        {"page-listed-5013-times-showing-type0-text-from-1750-contents-entries", 400, 5'750, 400'000},
        {"page-listed-5052-times-whose-contents-list-5002-entries", 400, 17'000, 400},
    };
    std::size_t checked = 0;
    for (const auto& [path, bytes] : test::fuzz_replay_inputs({"validation-fuzz"}, {})) {
        const auto input = std::ranges::find_if(
            kept, [&](const KeptInput& candidate) { return path.ends_with(fmt::format("/{}", candidate.name)); });
        if (input == std::end(kept)) {
            continue;
        }
        SCOPED_TRACE(path);
        // The first byte chooses the fuzz target's profile and limits; the PDF follows.
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        reports(bytes.substr(1), report::ValidationProfile::PdfA2a, true, work);
        EXPECT_LE(work.counts().executed_content_operators, input->operators);
        EXPECT_LE(work.counts().visited_content_entries, input->entries);
        EXPECT_LE(work.counts().drawn_bytes_marked, input->marked);
        ++checked;
    }
    EXPECT_EQ(checked, std::size(kept));
}

TEST(ContentReplayTest, AStreamRepeatedThroughAnyPathGivesTheSameSummaryAndReports)
{
    // Also a page listed again whose /Contents are streams of their own: each listing names its
    // own page (page numbers in contexts, transparency by page, fonts of the page's resources).
    std::vector<RepeatPath> paths(repeat_paths.begin(), repeat_paths.end());
    paths.push_back(RepeatPath::DistinctContents);
    std::mt19937 random(5252);
    for (const FontEntry font : font_entries) {
        for (const RepeatPath path : paths) {
            for (int seed = 0; seed < 6; ++seed) {
                SCOPED_TRACE(
                    fmt::format("font {} path {} seed {}", static_cast<int>(font), static_cast<int>(path), seed));
                // Repeats within one listing of the page, and the page listed again.
                const std::size_t listings = 1 + static_cast<std::size_t>(seed) % 3;
                expect_same_with_and_without_replay(
                    repeated_stream_document(path, 1 + random() % 12, random_balanced_body(random), listings, font));
            }
        }
    }
}

// `text` written `count` times over.
std::string repeated_text(std::string_view text, std::size_t count)
{
    std::string joined;
    for (std::size_t written = 0; written < count; ++written) {
        joined += text;
    }
    return joined;
}

// The decoded total counts what is decoded: a stream run again from the cache or replayed counts
// once. Running it again charges the work meter the bytes run; a replay runs nothing and charges
// what it merges.
TEST(ContentReplayTest, ContentExecutedAgainOrReplayedIsChargedToTheMeterNotTheDecodedTotal)
{
    const std::string body = "1 0 0 RG\n0 0 1 1 re f\n";
    for (const RepeatPath path : repeat_paths) {
        SCOPED_TRACE(fmt::format("path {}", static_cast<int>(path)));
        const LoadedDocument thrice = load(repeated_stream_document(path, 3, body));
        struct Charged {
            work_ledger::WorkCounts counts;
            std::uint64_t work = 0;
        };
        const auto charged = [&](bool remember, std::size_t total) -> PdfResult<Charged> {
            auto limits = limits::SafetyLimits::defaults();
            limits.max_total_decoded_content_size = total;
            work_ledger::WorkLedger work(limits);
            if (auto walk = walked(thrice, {}, remember, work); !walk) {
                return std::unexpected(walk.error());
            }
            return Charged{work.counts(), work.work_charged()};
        };
        const auto replayed = charged(true, limits::SafetyLimits::defaults().max_total_decoded_content_size);
        const auto executed = charged(false, limits::SafetyLimits::defaults().max_total_decoded_content_size);
        ASSERT_TRUE(replayed.has_value());
        ASSERT_TRUE(executed.has_value());
        // The stream twice more when run, nothing when replayed.
        const std::size_t stream_size = body.size() + (path == RepeatPath::GlyphAcrossFonts ? 10 : 0);
        EXPECT_EQ(executed->counts.content_bytes_executed_again, 2 * stream_size);
        EXPECT_GE(executed->work, 2 * stream_size);
        EXPECT_LT(replayed->counts.content_bytes_executed_again, executed->counts.content_bytes_executed_again);
        EXPECT_GT(replayed->work, 0u);
        EXPECT_EQ(replayed->counts.decoded_content_bytes, executed->counts.decoded_content_bytes);
        EXPECT_LT(replayed->counts.executed_content_operators, executed->counts.executed_content_operators);

        const std::size_t total = executed->counts.decoded_content_bytes;
        for (const bool remember : {false, true}) {
            SCOPED_TRACE(remember ? "replayed" : "executed");
            EXPECT_TRUE(charged(remember, total).has_value());
            const auto refused = charged(remember, total - 1);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), PdfError(error::TotalContentDecodeLimit{total - 1}));
        }
    }
}

// One page whose content may paint the form /Fm0.
LoadedDocument page_with_form(const std::string& page, const std::string& form)
{
    return load(test::file_of_objects(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents 4 0 R /Resources << /XObject << /Fm0 5 0 R >> >> >>"},
         {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page.size(), page)},
         {5, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length {} >>\nstream\n{}\nendstream",
                         form.size(), form)}},
        "<< /Size 6 /Root 1 0 R >>"));
}

// A form painted ten thousand times, a kilobyte each time, is decoded once and counts once in the
// decoded total, and once in the form invocations when its paints are replayed: a replay executes
// nothing. Run again, each paint charges the meter its kilobyte; replayed, what it merges.
TEST(ContentReplayTest, AFormPaintedOftenIsDecodedOnceAndMeteredEveryPaint)
{
    const std::string form = repeated_text("0 0 m\n", 200);
    const std::string page = repeated_text("/Fm0 Do\n", 10'000);
    const LoadedDocument loaded = page_with_form(page, form);
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "replayed" : "executed");
        auto limits = limits::SafetyLimits::defaults();
        limits.max_total_decoded_content_size = page.size() + form.size();
        limits.max_form_invocations = remember ? 1 : 10'000;
        work_ledger::WorkLedger work(limits);
        ASSERT_TRUE(walked(loaded, {}, remember, work).has_value());
        EXPECT_EQ(work.decoded_bytes(), page.size() + form.size());
        EXPECT_EQ(work.form_invocations(), remember ? 1u : 10'000u);
        EXPECT_EQ(work.counts().content_bytes_executed_again, remember ? 0u : 9'999 * form.size());
        EXPECT_GE(work.work_charged(), 9'999u * (remember ? 256 : form.size()));
        limits.max_form_invocations = remember ? 0 : 9'999;
        const auto refused = walked(loaded, {}, remember, limits);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), PdfError(error::FormInvocationLimit{limits.max_form_invocations}));
    }
}

TEST(ContentReplayTest, TextOfAFormIsReadOnceWhateverItsPaintersLeave)
{
    // Painters that each leave an odd byte of their own before one text form of 10,000 bytes
    // carry nothing into it: each string is read alone, so the replays read the text once, as
    // they do after painters of whole codes.
    constexpr std::size_t text = 10'000;
    const auto read_again = [&](test::Type0PainterText painter_text) {
        const LoadedDocument loaded = load(test::type0_form_document(100, text, 256, test::Type0FormPainters::Forms, painter_text));
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        EXPECT_TRUE(walked(loaded, {}, true, work).has_value());
        EXPECT_LE(work.counts().content_bytes_executed_again, work.work_charged());
        return work.counts().content_bytes_executed_again;
    };
    EXPECT_LE(read_again(test::Type0PainterText::OwnCode), 2 * text);
    EXPECT_LE(read_again(test::Type0PainterText::OwnByte), 2 * text);
}

// Marked-content sequences open at once are bounded like graphics-state nesting: one more than
// max_reference_depth fails with ReferenceDepth. A form's paint opens what running it would,
// at its height as well as what it leaves open, so replay changes nothing.
TEST(ContentReplayTest, MarkedContentNestingStopsAtTheDepthLimitWithAndWithoutReplay)
{
    const std::string open = "/P BMC\n";
    const std::string paint = "/Fm0 Do\n";
    const std::string opens_and_closes_five = repeated_text(open, 5) + repeated_text("EMC\n", 5);
    const std::optional<PdfError> fits;
    const PdfError too_deep(error::ReferenceDepth{10});
    const struct {
        std::string_view name;
        std::string page;
        std::string form;
        std::optional<PdfError> error;
    } cases[] = {
        {"ten open on the page", repeated_text(open, 10), "", fits},
        {"eleven open on the page", repeated_text(open, 11), "", too_deep},
        {"eleven opened by BDC", repeated_text("/P <<>> BDC\n", 11), "", too_deep},
        {"a form leaving three open, painted thrice", repeated_text(paint, 3), repeated_text(open, 3), fits},
        {"painted four times", repeated_text(paint, 4), repeated_text(open, 3), too_deep},
        {"a form opening five, painted at one and five", open + paint + repeated_text(open, 4) + paint,
         opens_and_closes_five, fits},
        {"painted at one and six", open + paint + repeated_text(open, 5) + paint, opens_and_closes_five, too_deep},
    };
    auto limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = 10;
    for (const auto& item : cases) {
        const LoadedDocument loaded = page_with_form(item.page, item.form);
        for (const bool remember : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", item.name, remember ? "replayed" : "executed"));
            const auto walk = walked(loaded, {}, remember, limits);
            EXPECT_EQ(walk.has_value(), !item.error.has_value());
            if (!walk && item.error) {
                EXPECT_EQ(walk.error(), *item.error);
            }
        }
    }
}

// Whatever the limits say, the sequences open at once stop at a fixed ceiling. The form the
// fuzzer found, opening 3,000 sequences and painted ten thousand times, stops at the default
// limit inside its first paint.
TEST(ContentReplayTest, MarkedContentNestingHasAFixedCeiling)
{
    const std::size_t ceiling = fixed_ceilings::marked_content_nesting;
    const std::string open = "/P BMC\n";
    EXPECT_TRUE(walked(page_with_form(repeated_text(open, ceiling), ""), {}, true, limits::SafetyLimits::unlimited())
                    .has_value());
    const auto beyond = walked(page_with_form(repeated_text(open, ceiling + 1), ""), {}, true,
                               limits::SafetyLimits::unlimited());
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error(), PdfError(error::ReferenceDepth{ceiling, "marked-content nesting"}));

    const LoadedDocument found = page_with_form(repeated_text("/Fm0 Do\n", 10'000), repeated_text(open, 3000));
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto walk = walked(found, {}, true, work);
    ASSERT_FALSE(walk.has_value());
    EXPECT_EQ(walk.error(), PdfError(error::ReferenceDepth{limits::SafetyLimits::defaults().max_reference_depth}));
    EXPECT_EQ(work.form_invocations(), 1u);
}

// ---- Repeats counted in one step ------------------------------------------------------------

// A form with `findings` distinct out-of-range integers (enough of them fill the finding list,
// which then only counts), a colour, a graphics state and a form of its own.
std::string form_of_findings(std::size_t findings)
{
    std::string body = "1 0 0 RG 0.5 g /Fm2 Do\n";
    for (std::size_t finding = 0; finding < findings; ++finding) {
        body += fmt::format("{} 0 m\n", 3'000'000'000ULL + finding);
    }
    return body;
}

// Repeats of a form in one place are counted together, later: whatever comes between them (other
// findings, a form recorded or replayed elsewhere, the same form inside another form, another
// page) leaves the summary and the reports as executing every repeat gives.
TEST(ContentReplayTest, RepeatsCountedTogetherGiveTheSummaryOfTheirExecution)
{
    const std::string paints = repeated_text("/Fm0 Do ", 12);
    const std::vector<std::vector<std::string>> cases{
        // Repeats alone, and with page findings between them.
        {paints},
        {fmt::format("/Fm0 Do 99999999999 0 m {} 99999999998 0 m /Fm0 Do", paints)},
        // A recording (Fm1, Fm3) starts and ends between repeats; Fm1 replays Fm0 in its own place.
        {fmt::format("{} /Fm1 Do {} /Fm3 Do /Fm1 Do {}", paints, paints, paints)},
        // Repeats on two pages, and under marked content (another place for the same records).
        {paints, fmt::format("/Fm1 Do {} /P BMC {} EMC", paints, paints)},
    };
    for (const std::size_t findings : {std::size_t{3}, std::size_t{700}, report::FindingList::retained_runs + 5}) {
        const std::vector<std::string> forms{form_of_findings(findings), "/Fm0 Do 1 0 0 1 0 0 cm /Fm0 Do",
                                             "0 0 0 1 k 0 0 m 1 1 l S", "/Fm2 Do 99999999997 0 m"};
        for (const auto& contents : cases) {
            SCOPED_TRACE(fmt::format("{} findings, first page {}", findings, contents.front().substr(0, 60)));
            expect_same_with_and_without_replay(form_document(contents, forms));
        }
    }
}

// Records that the walk's replays count for a page painting the form `paints` times.
std::uint64_t records_replayed(const std::string& form, std::size_t paints)
{
    const LoadedDocument loaded = load(form_document({repeated_text("/Fm0 Do\n", paints)}, {form, "0 g"}));
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    EXPECT_TRUE(walked(loaded, {}, true, work).has_value());
    return work.counts().replayed_content_records;
}

TEST(ContentReplayTest, AFormPaintedAgainInOnePlaceCostsAStepPerPaint)
{
    // A form of thousands of distinct findings painted again and again in one place: once its
    // finding list keeps no further run, a paint counts nothing record by record.
    const std::string form = form_of_findings(2 * report::FindingList::retained_runs);
    const std::uint64_t ten = records_replayed(form, 10);
    EXPECT_LE(records_replayed(form, 1000), ten + 990);
    EXPECT_LE(records_replayed(form, 10000), ten + 9990);
}

// One page that the page tree lists `listings` times, showing `contents` with a Type 0 font
// whose font dictionary ends with `encoding` (an /Encoding entry or nothing).
TEST(ContentReplayTest, FindingsNamingWhereAFormIsPaintedFillAListAsExecuted)
{
    // The form reports each graphics-state nesting depth past 28 under the context it is painted
    // in: its first few paints fill the list, and each further paint, in a place of its own, must
    // count its findings as findings of that place, not of the place where the list filled.
    const std::string body = repeated_text("q ", 256) + repeated_text("Q ", 256);
    for (const std::size_t listings : {1U, 2U}) {
        SCOPED_TRACE(listings);
        expect_same_with_and_without_replay(repeated_stream_document(RepeatPath::Appearance, 20, body, listings));
    }
}

// A page listed again and again whose content selects colour spaces and graphics states written
// in place in its resources: each is one record, counted on every listing, keeping the context of
// the first listing; a form painted on two pages keeps one record per page. The same with and
// without replay.
TEST(ContentReplayTest, ResourcesWrittenInPlaceOfAPageListedAgainAreOneRecordEach)
{
    constexpr std::size_t listings = 5;
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{} 6 0 R] /Count {} >>",
                                     repeated_text("3 0 R ", listings), listings + 1));
    const std::string resources = "/Resources << /ColorSpace << /C0 [/CalGray << /WhitePoint [1 1 1] >>] >> "
                                  "/ExtGState << /G0 << /CA 1 >> /G1 << /ca 1 >> >> /XObject << /Fm 5 0 R >> >>";
    builder.object(3, 0, "<< /Type /Page /Parent 2 0 R " + resources + " /Contents 4 0 R >>");
    builder.stream(4, 0, "", "/C0 cs /G0 gs /G1 gs /G0 gs /Fm Do");
    builder.stream(5, 0, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 rg");
    builder.object(6, 0, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 5 0 R >> >> /Contents 7 0 R >>");
    builder.stream(7, 0, "", "/Fm Do");
    builder.xref_table("<< /Size 8 /Root 1 0 R >>");
    const auto summary = agreed_walk(builder.build(), limits::SafetyLimits::defaults());
    ASSERT_TRUE(summary.has_value()) << summary.error().message();

    ASSERT_EQ(summary->extgstates.distinct(), 2u);
    EXPECT_EQ(summary->extgstates.entries()[0].count, 2 * listings);
    EXPECT_EQ(summary->extgstates.entries()[1].count, listings);
    EXPECT_EQ(summary->extgstates.front().object_id, std::nullopt);
    std::vector<std::pair<std::string, std::size_t>> selections;
    for (const auto& entry : summary->selected_color_spaces) {
        selections.emplace_back(*entry.record.context, entry.count);
    }
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"page 1/cs", listings}, {"page 1/XObject /Fm/DefaultRGB", listings}, {"page 6/XObject /Fm/DefaultRGB", 1}};
    EXPECT_EQ(selections, expected);
}

std::string type0_page_document(std::string_view contents, std::size_t listings,
                                std::string_view encoding = "/Encoding /Identity-H")
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t kid = 0; kid < listings; ++kid) {
        kids += " 3 0 R";
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, listings));
    builder.object(3, 0, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>");
    builder.object(4, 0, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /F {} >>", encoding));
    builder.stream(5, 0, "", contents);
    builder.xref_table("<< /Size 6 /Root 1 0 R >>");
    return builder.build();
}

TEST(ContentReplayTest, APageListedAgainMarksItsType0TextOnce)
{
    // Each listing replays the page's text into the font's one reading: the same bytes after
    // carried bytes that repeat within a few listings (an odd number of bytes leaves one byte
    // over every other time), which cost no step per byte however often the page is listed.
    const std::string codes = repeated_text("0102", 500);
    struct Case {
        std::string contents;
        std::string encoding = "/Encoding /Identity-H";
    };
    const std::array<Case, 6> cases{{
        {fmt::format("BT /F1 10 Tf <{}> Tj ET", codes)},
        {fmt::format("BT /F1 10 Tf [<{}> 5 <{}>] TJ ET", codes, codes)},
        {fmt::format("BT /F1 10 Tf <{}> Tj <0304> Tj 3 Tr <{}> Tj ET", codes, codes)},  // not drawn in mode 3
        {fmt::format("BT /F1 10 Tf <{}05> Tj ET", codes)},                               // odd: a byte carried over
        {fmt::format("BT /F1 10 Tf [<{}> 5 <05>] TJ <0607> Tj ET", codes)},              // odd within a TJ
        {fmt::format("BT /F1 10 Tf <{}05> Tj ET", codes), ""},                            // no /Encoding: nothing reads
    }};
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.contents.substr(0, 40) + test_case.encoding);
        const auto marked = [&](std::size_t listings) {
            const LoadedDocument loaded = load(type0_page_document(test_case.contents, listings, test_case.encoding));
            work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
            EXPECT_TRUE(walked(loaded, {}, true, work).has_value());
            return work.counts().drawn_bytes_marked;
        };
        const std::uint64_t once = marked(1);
        EXPECT_GE(once, codes.size() / 2);
        // The page's own run and the first replays, one for each carry the text starts on (none,
        // then at most two in turn), read the bytes; every later listing is free.
        const std::uint64_t ten = marked(10);
        EXPECT_LE(ten, 4 * once);
        EXPECT_EQ(marked(1000), ten);
        expect_same_with_and_without_replay(type0_page_document(test_case.contents, 3, test_case.encoding));
    }
}

// `pages` pages, each showing Type 0 text of its own (`bytes` bytes), listed in turn by the page
// tree `listings` times over: A B C ... A B C ...
std::string type0_pages_in_turn_document(std::size_t pages, std::size_t bytes, std::size_t listings)
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t listing = 0; listing < listings; ++listing) {
        for (std::size_t page = 0; page < pages; ++page) {
            kids += fmt::format(" {} 0 R", first_page + page);
        }
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, listings * pages));
    constexpr std::uint32_t font = 90;  // after the pages and their streams
    builder.object(font, 0, "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H >>");
    for (std::size_t page = 0; page < pages; ++page) {
        const auto number = static_cast<std::uint32_t>(page);
        builder.object(first_page + number, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 {} 0 R >> >> "
                                   "/Contents {} 0 R >>",
                                   font, first_contents + number));
        builder.stream(first_contents + number, 0, "",
                       fmt::format("BT /F1 10 Tf <{}> Tj ET", repeated_text(fmt::format("{:02x}", page + 1), bytes)));
    }
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", font + 1));
    return builder.build();
}

// What showing Type 0 text cost a walk of the document.
struct Type0TextWork {
    std::uint64_t marked = 0;  // bytes marked
    std::uint64_t kept = 0;    // bytes kept, and runs of kept text

    bool operator==(const Type0TextWork&) const = default;
};

void PrintTo(const Type0TextWork& work, std::ostream* out)
{
    *out << fmt::format("{} bytes marked, {} kept", work.marked, work.kept);
}

Type0TextWork type0_text_work(const std::string& bytes)
{
    const LoadedDocument loaded = load(bytes);
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    EXPECT_TRUE(walked(loaded, {}, true, work).has_value());
    return {work.counts().drawn_bytes_marked, work.counts().drawn_bytes_kept};
}

TEST(ContentReplayTest, Type0TextOfPagesListedInTurnCostsAboutOneListing)
{
    // More pages than a few, each showing Type 0 text of its own, listed in turn again and again
    // (A B C D E A B C D E ...): each page's text is marked by its recording and from each
    // carried state once (text of odd length starts on one of a few carried states in turn) and
    // kept once.
    for (const std::size_t pages : {std::size_t{5}, std::size_t{9}}) {
        for (const std::size_t text : {std::size_t{1000}, std::size_t{999}}) {
            SCOPED_TRACE(fmt::format("{} pages of {} bytes", pages, text));
            const Type0TextWork once = type0_text_work(type0_pages_in_turn_document(pages, text, 1));
            EXPECT_EQ(once.marked, pages * text);
            const Type0TextWork ten = type0_text_work(type0_pages_in_turn_document(pages, text, 10));
            EXPECT_LE(ten.marked, 4 * once.marked);
            EXPECT_LE(ten.kept, once.marked);
            EXPECT_EQ(type0_text_work(type0_pages_in_turn_document(pages, text, 1000)), ten);
            expect_same_with_and_without_replay(type0_pages_in_turn_document(pages, text, 3));
        }
    }
}

TEST(ContentReplayTest, AFormPaintingAType0FormAgainAndAgainKeepsItsTextOnce)
{
    // Form 0 paints form 1, which shows Type 0 text, again and again; the first page paints form 0
    // twice, the second once more. Form 0's recording keeps form 1's text as one run however
    // often it paints it, and each reading marks it from each carried state once.
    for (const std::size_t text : {std::size_t{1000}, std::size_t{999}}) {
        SCOPED_TRACE(fmt::format("{} bytes", text));
        const auto document = [&](std::size_t paints) {
            return form_document({"/Fm0 Do /Fm0 Do", "/Fm0 Do"},
                                 {repeated_text("/Fm1 Do ", paints),
                                  fmt::format("BT /F2 10 Tf <{}> Tj ET", repeated_text("01", text))});
        };
        const Type0TextWork once = type0_text_work(document(1));
        const Type0TextWork ten = type0_text_work(document(10));
        EXPECT_LE(ten.marked, 2 * once.marked);
        EXPECT_LE(ten.kept, text + 10);
        EXPECT_EQ(type0_text_work(document(1000)), ten);
        expect_same_with_and_without_replay(document(3));
    }
}


TEST(ContentReplayTest, DistinctFormsPaintingOneType0FormMarkItsTextAboutOnce)
{
    // Each form's recording keeps the text form's text as one run, unread; the page's reading
    // reads it from each carried state once (odd text starts on one of a few in turn), so the
    // bytes marked do not grow with the forms that paint it.
    for (const std::size_t text : {std::size_t{1000}, std::size_t{999}}) {
        SCOPED_TRACE(fmt::format("{} bytes", text));
        const std::uint64_t once = type0_text_work(test::type0_form_document(1, text, 256, test::Type0FormPainters::Forms)).marked;
        EXPECT_GE(once, text);
        const std::uint64_t ten = type0_text_work(test::type0_form_document(10, text, 256, test::Type0FormPainters::Forms)).marked;
        EXPECT_LE(ten, 4 * once);
        EXPECT_EQ(type0_text_work(test::type0_form_document(1000, text, 256, test::Type0FormPainters::Forms)).marked, ten);
        expect_same_with_and_without_replay(test::type0_form_document(3, text, 256, test::Type0FormPainters::Forms));
    }
}

TEST(ContentReplayTest, PaintersOfOneType0FormMergeItsCodesAboutOnce)
{
    // Each painter's reading adds the text form's codes, and the page's or the document's adds
    // the painter's: codes merged before cost no step per code, so the codes merged one by one do
    // not grow with the painters.
    for (const auto painted_by : {test::Type0FormPainters::Forms, test::Type0FormPainters::Pages}) {
        SCOPED_TRACE(painted_by == test::Type0FormPainters::Forms ? "forms" : "pages");
        const auto codes_merged = [&](std::size_t painters) {
            const std::string bytes = test::type0_form_document(painters, 4000, 2000, painted_by);
            work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
            reports(bytes, report::ValidationProfile::PdfUa1, true, work);
            return work.counts().shown_codes_merged;
        };
        const std::uint64_t once = codes_merged(1);
        const std::uint64_t ten = codes_merged(10);
        EXPECT_LE(ten, once + 2000);
        EXPECT_EQ(codes_merged(1000), ten);
    }
}

TEST(ContentReplayTest, PaintersShowingCodesOfTheirOwnCostOneStepEachBesideTheType0Form)
{
    // Each painter shows a code of its own in the text form's font, then paints the form: its
    // code leaves no carried bytes to start the form's text on, and its codes hold the form's as
    // one shared part, so the bytes marked and the codes merged one by one grow by a few for each
    // painter, not by the form's text.
    for (const auto painted_by : {test::Type0FormPainters::Forms, test::Type0FormPainters::Pages}) {
        SCOPED_TRACE(painted_by == test::Type0FormPainters::Forms ? "forms" : "pages");
        const auto document = [&](std::size_t painters) {
            return test::type0_form_document(painters, 4000, 2000, painted_by, test::Type0PainterText::OwnCode);
        };
        const auto work = [&](std::size_t painters) {
            const std::string bytes = document(painters);
            work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
            reports(bytes, report::ValidationProfile::PdfUa1, true, work);
            return std::pair{work.counts().shown_codes_merged, work.counts().drawn_bytes_marked};
        };
        const auto [ten_merged, ten_marked] = work(10);
        EXPECT_LE(ten_marked, 3 * 4000u);
        const auto [many_merged, many_marked] = work(1000);
        EXPECT_LE(many_merged, ten_merged + 990 * 2);
        EXPECT_LE(many_marked, ten_marked + 990 * 2 * 2);
        expect_same_with_and_without_replay(document(3));
    }
}

// The worked example of remembered_executions.hpp, step by step: pages 1 and 2 share one
// /Resources dictionary naming form 10 0 as /Fm0, each page's own content stream paints it, and
// the form holds a literal string of 40,000 bytes. Page 1 records the form, page 2 replays it.
TEST(ContentReplayTest, TheWorkedExampleRecordsTheFormOnPageOneAndReplaysItOnPageTwo)
{
    const std::string form = "BT (" + std::string(40000, 'a') + ") Tj ET";
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(2, 0, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    builder.object(3, 0, "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents 5 0 R >>");
    builder.object(4, 0, "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents 6 0 R >>");
    builder.stream(5, 0, "", "/Fm0 Do");
    builder.stream(6, 0, "", "/Fm0 Do");
    builder.object(9, 0, "<< /XObject << /Fm0 10 0 R >> >>");
    builder.stream(10, 0, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", form);
    builder.xref_table("<< /Size 11 /Root 1 0 R >>");
    const std::string bytes = builder.build();

    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto summary = walked(load(bytes), {}, true, work);
    ASSERT_TRUE(summary.has_value());
    // The form ran once, on page 1; page 2 added its records, charged to the work meter by what it
    // merged: no second invocation, no content run again.
    EXPECT_EQ(work.counts().replayed_content_executions, 1U);
    EXPECT_EQ(work.form_invocations(), 1U);
    EXPECT_EQ(work.counts().content_bytes_executed_again, 0U);
    EXPECT_GT(work.work_charged(), 0U);
    // The findings of both pages, each naming its own page, in the list the rule reads: the
    // literal string's and the string that Tj shows.
    std::vector<std::string> findings;
    for (const auto& run : summary->overlong_strings_pdfa_2.runs()) {
        findings.push_back(run.finding.description);
    }
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "page 1/XObject /Fm0 contains a literal string longer than 32767 bytes",
                            "page 1/XObject /Fm0/Tj contains a string of 40000 bytes",
                            "page 2/XObject /Fm0 contains a literal string longer than 32767 bytes",
                            "page 2/XObject /Fm0/Tj contains a string of 40000 bytes"}));
    // The report gives one failure per rule, the list's first; with and without the replay it is
    // the same report.
    const std::string replayed = reports(bytes, report::ValidationProfile::PdfA2b, true);
    EXPECT_NE(replayed.find("[PDFA2B-STRING-LENGTH-001] Conformance: page 1/XObject /Fm0 contains a literal string "
                            "longer than 32767 bytes"),
              std::string::npos)
        << replayed;
    EXPECT_EQ(replayed, reports(bytes, report::ValidationProfile::PdfA2b, false));
}

}  // namespace
}  // namespace tessik::content_support
