// Pages listed again in the page tree, and pages sharing one /Annots array: every walk over the
// pages' annotations looks at an array's positions once, and at a later listing only at those it
// reports again under that listing's page number; the reports are those of looking at every
// listing in full.
#include <tessik/engine/json.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/structure/actions.hpp>
#include <tessik/structure/annotations.hpp>

#include "fuzz_replay.hpp"
#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// A visible Text annotation with no /AP and no /Contents: PDF/A-2 misses its appearance, PDF/UA its
// structure element and description.
constexpr std::string_view bare_note = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 4 >>";
// The same with an appearance stream, object 4.
constexpr std::string_view painted_note = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 4 /AP << /N 4 0 R >> >>";

// Objects: 1 catalog, 2 page tree, 3 the page, 4 an appearance stream (a transparency group
// painting in DeviceRGB, which each page it is painted on reports), 5 a second page, from 10
// the annotations and arrays of `objects`. The page tree lists page 3 `listings` times, then page
// 5 `second_listings` times if `second_page` holds its dictionary; `annots` is written as page 3's
// /Annots value.
std::string listed_page_document(std::size_t listings, std::string_view annots,
                                 const std::map<std::uint32_t, std::string>& objects, std::string_view second_page = "",
                                 std::size_t second_listings = 1)
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t listing = 0; listing < listings; ++listing) {
        kids += " 3 0 R";
    }
    if (second_page.empty()) {
        second_listings = 0;
    } else {
        builder.object(5, 0, std::string(second_page));
    }
    for (std::size_t listing = 0; listing < second_listings; ++listing) {
        kids += " 5 0 R";
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, listings + second_listings));
    builder.object(3, 0, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots {} >>", annots));
    builder.stream(4, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >>",
                   "1 0 0 rg 0 0 m 10 10 l f");
    for (const auto& [number, text] : objects) {
        builder.object(number, 0, text);
    }
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", objects.empty() ? 10 : objects.rbegin()->first + 1));
    return builder.build();
}

// "[10 0 R 11 0 R ...]" for `count` objects from 10, or object 10 `count` times.
std::string references(std::size_t count, bool distinct)
{
    std::string written = "[";
    for (std::size_t position = 0; position < count; ++position) {
        written += fmt::format(" {} 0 R", distinct ? 10 + position : 10);
    }
    return written + " ]";
}

// Without `reuse_repeated_work`, every listing is looked at in full.
report::ValidationReport validated(const std::string& bytes, ValidationProfile profile, work_ledger::WorkLedger& work,
                                   bool reuse_repeated_work = true)
{
    const auto report = validate_bytes_with_mode(std::make_shared<const std::string>(bytes), profile, work,
                                                 ValidationMode::Exhaustive, reuse_repeated_work);
    EXPECT_TRUE(report.has_value()) << report.error().message();
    return report ? *report : report::ValidationReport{};
}

std::string reports(const std::string& bytes, ValidationProfile profile, bool reuse_repeated_work = true)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const report::ValidationReport report = validated(bytes, profile, work, reuse_repeated_work);
    const auto json = json::write_json(json::json_report(report));
    return report::text_report(report) + "\n" + (json ? *json : "json: " + json.error());
}

// What one validation did.
work_ledger::WorkCounts counts_of(const std::string& bytes, ValidationProfile profile, bool reuse_repeated_work = true)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    validated(bytes, profile, work, reuse_repeated_work);
    return work.counts();
}

// Annotation positions one validation looks at.
std::uint64_t positions_visited(const std::string& bytes, ValidationProfile profile, bool reuse_repeated_work = true)
{
    return counts_of(bytes, profile, reuse_repeated_work).annotation_positions_visited;
}

// The findings as "object: description", readable when they differ.
std::vector<std::string> descriptions(const std::vector<RuleFailure>& findings)
{
    std::vector<std::string> written;
    for (const RuleFailure& finding : findings) {
        written.push_back(fmt::format("{}: {}", finding.object_id ? finding.object_id->object_number : 0,
                                      finding.description));
    }
    return written;
}

constexpr std::array<ValidationProfile, 3> profiles{ValidationProfile::PdfA2b, ValidationProfile::PdfA3a,
                                                    ValidationProfile::PdfUa1};

TEST(RepeatedAnnotationsTest, ListingsAfterTheFirstCostNoVisitsWhereTheyReportNothingNew)
{
    // Every walk (content, actions, forms, annotations, associated files) looks at each position once.
    constexpr std::uint64_t walks = 5;
    for (const bool distinct : {true, false}) {
        for (const std::size_t annotations : {1U, 10U, 1000U}) {
            std::map<std::uint32_t, std::string> objects;
            for (std::size_t position = 0; position < (distinct ? annotations : 1); ++position) {
                objects.emplace(static_cast<std::uint32_t>(10 + position), bare_note);
            }
            const auto document = [&](std::size_t listings) {
                return listed_page_document(listings, references(annotations, distinct), objects);
            };
            for (const ValidationProfile profile : profiles) {
                const work_ledger::WorkCounts first = counts_of(document(1), profile);
                const std::uint64_t once = first.annotation_positions_visited;
                EXPECT_GE(once, annotations);
                EXPECT_LE(once, walks * annotations);
                for (const std::size_t listings : {10U, 1000U}) {
                    SCOPED_TRACE(fmt::format("distinct {} annotations {} listings {} profile {}", distinct,
                                             annotations, listings, static_cast<int>(profile)));
                    const work_ledger::WorkCounts counts = counts_of(document(listings), profile);
                    EXPECT_EQ(counts.annotation_positions_visited, once);
                    // The annotation walks take a step per position at the first listing only: of
                    // the walks' steps, only the page tree's /Kids entries grow with the listings.
                    EXPECT_EQ(counts.walk_visits, first.walk_visits + listings - 1);
                }
                // Walked in full, each listing looks at every position again, and the walks take
                // the same steps.
                const work_ledger::WorkCounts in_full = counts_of(document(10), profile, false);
                EXPECT_GE(in_full.annotation_positions_visited, 10 * annotations);
                EXPECT_EQ(in_full.walk_visits, counts_of(document(10), profile).walk_visits);
            }
        }
    }
}

TEST(RepeatedAnnotationsTest, AListingLooksAgainAtWhatItReportsUnderItsOwnPageNumber)
{
    // Dictionaries written in place belong to the page and are reported for each listing, and so
    // is an appearance the listing paints; the annotation written as a reference is reported under
    // its first listing only.
    const std::string widget =
        "<< /Subtype /Widget /Rect [0 0 10 10] /F 4 /AP << /N 4 0 R >> /A << /S /URI /URI (http://x) >> >>";
    const std::map<std::uint32_t, std::string> objects{{10, std::string(bare_note)}, {11, std::string(painted_note)}};
    const std::string annots = fmt::format("[10 0 R {} 11 0 R 7 null {}]", bare_note, widget);
    const auto document = [&](std::size_t listings) { return listed_page_document(listings, annots, objects); };
    for (const ValidationProfile profile : profiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        const std::uint64_t one = positions_visited(document(1), profile);
        const std::uint64_t second = positions_visited(document(2), profile) - one;
        const std::uint64_t per_listing = positions_visited(document(3), profile) - one - second;
        // At the second listing the content walk paints the note and the widget again, and each
        // of the four other walks that the profile runs looks at the two dictionaries again; later
        // listings look at none: what the appearances and the dictionaries added is added from
        // the second's records.
        EXPECT_GE(second, 4U);
        EXPECT_LE(second, 10U);
        EXPECT_EQ(per_listing, 0U);
        EXPECT_EQ(positions_visited(document(40), profile), one + second + 38 * per_listing);
    }

    const pdf::Document loaded = pdf::load_document(std::make_shared<const std::string>(document(3)), pdf::LoadOptions{})
                                     .value();
    const std::vector<page_tree::PageEntry> pages(3, page_tree::PageEntry(PdfObjectId{3, 0}));
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto annotation_summary = annotations::inspect(loaded, pages, false, work, model::InspectionNeed::Required);
    ASSERT_TRUE(annotation_summary.has_value());
    EXPECT_EQ(descriptions(annotation_summary->missing_appearances_pdfa2.expanded()),
              descriptions(std::vector<RuleFailure>{
                  {PdfObjectId{10, 0}, "annotation 0 on page 1 has no required /AP appearance dictionary"},
                  {std::nullopt, "annotation 1 on page 1 has no required /AP appearance dictionary"},
                  {std::nullopt, "annotation 1 on page 2 has no required /AP appearance dictionary"},
                  {std::nullopt, "annotation 1 on page 3 has no required /AP appearance dictionary"}}));
    const auto action_summary = actions::inspect(loaded, pages, work, model::InspectionNeed::Required);
    ASSERT_TRUE(action_summary.has_value());
    EXPECT_EQ(descriptions(action_summary->widgets_with_actions.expanded()),
              descriptions(std::vector<RuleFailure>{{std::nullopt, "annotation 5 on page 1 is a Widget containing /A"},
                                        {std::nullopt, "annotation 5 on page 2 is a Widget containing /A"},
                                        {std::nullopt, "annotation 5 on page 3 is a Widget containing /A"}}));
}

// A widget written in place whose actions every list of the action summary that an annotation
// reaches reports: a forbidden /S, a forbidden named action, an embedded file named without /UF,
// a media clip without /CT and /Alt, and a forbidden action written as a reference (object 7),
// reported at its first listing only.
constexpr std::string_view acting_widget =
    "<< /Subtype /Widget /Rect [0 0 10 10] /A << /S /Launch /Next [<< /S /Named /N /Quit >> 7 0 R] >>"
    " /AA << /E << /S /GoToR /F << /Type /Filespec /F (a) /EF << /F 8 0 R >> >> >>"
    " /X << /S /Rendition /R << /S /MR /C << /S /MCD >> >> >> >> >>";

// Page 3 listed `listings` times, its /Annots written in place with `widgets` such widgets and a
// reference to another one.
std::string acting_widgets_document(std::size_t listings, std::size_t widgets)
{
    std::string annots = "[11 0 R";
    for (std::size_t widget = 0; widget < widgets; ++widget) {
        annots += fmt::format(" {}", acting_widget);
    }
    return listed_page_document(listings, annots + "]",
                                {{7, "<< /S /Launch >>"},
                                 {8, "<< /Type /EmbeddedFile /Length 0 >> stream\nendstream"},
                                 {11, std::string(acting_widget)}});
}

// An /Annots array of widgets written in place, listed again and again: a listing costs the widgets'
// inspection until the lists that keep findings are full, then nothing, and the summary is that
// of inspecting every listing in full.
TEST(RepeatedAnnotationsTest, ActionListsKeepWhatTheReportShowsAndFullListsServeListingsAgain)
{
    const auto limits = limits::SafetyLimits::defaults();
    // 2000 widgets fill the lists at the first listing, which also reports what the references reach.
    for (const std::size_t widgets : {1U, 10U, 1000U, 2000U}) {
        for (const std::size_t listings : {1U, 10U, 1000U}) {
            SCOPED_TRACE(fmt::format("{} widgets, {} listings", widgets, listings));
            const pdf::Document loaded =
                pdf::load_document(std::make_shared<const std::string>(acting_widgets_document(listings, widgets)),
                                   pdf::LoadOptions{})
                    .value();
            const std::vector<page_tree::PageEntry> pages(listings, page_tree::PageEntry(PdfObjectId{3, 0}));
            work_ledger::WorkLedger work(limits);
            const auto summary = actions::inspect(loaded, pages, work, model::InspectionNeed::Required);
            const std::uint64_t visited = work.counts().annotation_positions_visited;
            ASSERT_TRUE(summary.has_value());
            // Two listings in full, then as many as fill the lists at one finding per widget.
            EXPECT_LE(visited, 3 * (widgets + 1) + report::FindingList::retained_runs);
            const std::size_t in_place = widgets * listings;
            EXPECT_EQ(summary->widgets_with_actions.size(), in_place + 1);
            // /Launch and /Rendition of each widget, and object 7 once.
            EXPECT_EQ(summary->invalid_action_types.size(), 2 * (in_place + 1) + 1);
            EXPECT_EQ(summary->invalid_named_actions.size(), in_place + 1);
            EXPECT_EQ(summary->file_specs_missing_f_or_uf.size(), in_place + 1);
            EXPECT_EQ(summary->media_clips_missing_alt.size(), in_place + 1);
            EXPECT_LE(summary->invalid_action_types.runs().size(), report::FindingList::retained_runs);
            if (in_place <= 20'000) {
                work_ledger::WorkLedger in_full_work(limits);
                const work_ledger::DocumentMemo in_full(in_full_work, false);
                EXPECT_EQ(actions::inspect(loaded, pages, in_full_work, model::InspectionNeed::Required).value(),
                          *summary);
            }
        }
    }
    // Whole reports too, where the lists fill after a few listings.
    const std::string bytes = acting_widgets_document(40, 100);
    for (const ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b, ValidationProfile::PdfUa1}) {
        SCOPED_TRACE(static_cast<int>(profile));
        EXPECT_EQ(reports(bytes, profile), reports(bytes, profile, false));
    }
}

// Annotations written in place that each walk reports: a note with neither appearance nor
// description, a text widget with no appearance or tooltip and forbidden actions in place, a link
// with no /Contents.
constexpr std::array<std::string_view, 3> reporting_annotations{
    "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 4 >>",
    "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /F 4 /A << /S /Launch /F (a) >>"
    " /AA << /E << /S /JavaScript /JS (1) /Next [<< /S /Named /N /Quit >>] >> >> >>",
    "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /URI /URI (http://x) >> >>",
};

// Page 3 listed `listings` times, with `annotations` of reporting_annotations written in place in
// turn, and an /AA written in place whose open action is followed by `actions` forbidden ones.
std::string in_place_document(std::size_t listings, std::size_t annotations, std::size_t actions)
{
    std::string annots = "[";
    for (std::size_t position = 0; position < annotations; ++position) {
        annots += fmt::format(" {}", reporting_annotations[position % reporting_annotations.size()]);
    }
    std::string next;
    for (std::size_t action = 0; action < actions; ++action) {
        next += " << /S /Named /N /Quit >>";
    }
    // The page dictionary's /AA follows its /Annots.
    return listed_page_document(listings, fmt::format("{}] /AA << /O << /S /Launch /Next [{}] >> >>", annots, next),
                                {});
}

// What one validation costs the walks over annotations and actions: the positions and actions
// they look at, and the findings they add again from records (a list counted at once is one).
struct ListingWork {
    std::uint64_t walked = 0;
    std::uint64_t replayed = 0;
};

ListingWork listing_work(const std::string& bytes, ValidationProfile profile, bool reuse_repeated_work = true)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    validated(bytes, profile, work, reuse_repeated_work);
    const work_ledger::WorkCounts& counts = work.counts();
    return {.walked = counts.annotation_positions_visited + counts.examined_actions,
            .replayed = counts.listing_findings_replayed};
}

constexpr std::array<ValidationProfile, 4> in_place_profiles{ValidationProfile::PdfA1b, ValidationProfile::PdfA2b,
                                                             ValidationProfile::PdfA3a, ValidationProfile::PdfUa1};

// Lists of the annotation, form and action summaries that the document's findings reach, at most.
constexpr std::uint64_t reached_lists = 32;

// `pages` page dictionaries (objects from 100) sharing one /Annots array (object 20) with
// `annotations` of reporting_annotations written in place, and one /AA dictionary (object 21)
// whose open action is followed by `actions` forbidden ones written in place. Every other page
// has a box of its own with the same corners, the rest inherit the page tree's; the last page is
// smaller, so that its annotations fall outside it.
std::string shared_array_document(std::size_t pages, std::size_t annotations, std::size_t actions)
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t page = 0; page < pages; ++page) {
        const std::string_view box = page + 1 == pages ? "/MediaBox [0 0 5 5]"
                                     : page % 2 == 0   ? "/MediaBox [0 0 100 100]"
                                                       : "";
        builder.object(static_cast<std::uint32_t>(100 + page), 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R {} /Annots 20 0 R /AA 21 0 R >>", box));
        kids += fmt::format(" {} 0 R", 100 + page);
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /MediaBox [0 0 100 100] /Kids [{}] /Count {} >>", kids, pages));
    std::string annots = "[";
    for (std::size_t position = 0; position < annotations; ++position) {
        annots += fmt::format(" {}", reporting_annotations[position % reporting_annotations.size()]);
    }
    builder.object(20, 0, annots + "]");
    std::string next;
    for (std::size_t action = 0; action < actions; ++action) {
        next += " << /S /Named /N /Quit >>";
    }
    builder.object(21, 0, fmt::format("<< /O << /S /Launch /Next [{}] >> >>", next));
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", 100 + pages));
    return builder.build();
}

// A page listed again, and pages sharing an /Annots array and an /AA dictionary, with as many
// annotations and actions written in place as `annotations`.
struct RepeatShape {
    std::string_view name;
    std::string (*document)(std::size_t repeats, std::size_t annotations);
};

constexpr std::array<RepeatShape, 2> repeat_shapes{{
    {"a page listed again",
     [](std::size_t listings, std::size_t annotations) {
         return in_place_document(listings, annotations, annotations);
     }},
    {"pages sharing annotations and actions",
     [](std::size_t pages, std::size_t annotations) { return shared_array_document(pages, annotations, annotations); }},
}};

TEST(RepeatedAnnotationsTest, InPlaceAnnotationsAndPageActionsCostTwoListingsAndAFewStepsPerFurtherOne)
{
    for (const RepeatShape& shape : repeat_shapes) {
        for (const std::size_t annotations : {1U, 10U, 1000U}) {
            for (const ValidationProfile profile : in_place_profiles) {
                const std::uint64_t twice = listing_work(shape.document(2, annotations), profile).walked;
                EXPECT_GE(twice, 2 * annotations);
                for (const std::size_t repeats : {10U, 1000U}) {
                    SCOPED_TRACE(fmt::format("{}: {} annotations and actions, {} times, profile {}", shape.name,
                                             annotations, repeats, static_cast<int>(profile)));
                    const ListingWork work = listing_work(shape.document(repeats, annotations), profile);
                    // The first listing follows what the dictionaries reach, a second looks at them
                    // again and is recorded (once per page box), and no further one looks at them.
                    EXPECT_LE(work.walked, 2 * twice);
                    // A further listing adds the record under its page number: findings one by one
                    // while the lists keep them, then a count per list.
                    EXPECT_LE(work.replayed, reached_lists * (repeats + report::FindingList::retained_runs));
                }
                // Every listing in full looks at every dictionary and action again.
                EXPECT_GE(listing_work(shape.document(10, annotations), profile, false).walked,
                          10 * 2 * annotations);
            }
        }
    }
}

TEST(RepeatedAnnotationsTest, InPlaceAnnotationsAndPageActionsReportAsEveryListingInFull)
{
    for (const RepeatShape& shape : repeat_shapes) {
        for (const std::size_t annotations : {1U, 10U, 1000U}) {
            for (const std::size_t repeats : {1U, 2U, 10U, 1000U}) {
                if (annotations * repeats > 10'000) {
                    continue;
                }
                const std::string bytes = shape.document(repeats, annotations);
                for (const ValidationProfile profile : in_place_profiles) {
                    SCOPED_TRACE(fmt::format("{}: {} annotations and actions, {} times, profile {}", shape.name,
                                             annotations, repeats, static_cast<int>(profile)));
                    EXPECT_EQ(reports(bytes, profile), reports(bytes, profile, false));
                }
            }
        }
    }
}

// The shapes a page's annotations take when the page, or its array, is listed again.
struct ListingCase {
    std::string name;
    std::size_t listings;
    std::string annots;
    std::map<std::uint32_t, std::string> objects;
    std::string second_page = "";
    std::size_t second_listings = 1;
};

std::vector<ListingCase> listing_cases()
{
    const std::string bare(bare_note);
    const std::string painted(painted_note);
    const std::string widget =
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 10 10] /F 4 /AP << /N << /On 4 0 R /Off 4 0 R >> >>"
        " /A << /S /JavaScript /JS (1) >> /AA << /E << /S /Launch /F (x) >> >> >>";
    const std::string link = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (http://x) >> >>";
    const std::string outside = "<< /Type /Annot /Subtype /Square /Rect [-50 0 10 10] /CA 0.5 /C [1 0 0] >>";
    const std::string shared_array = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Annots 20 0 R >>";
    return {
        {"references listed again",
         3,
         "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]",
         {{10, bare}, {11, painted}, {12, widget}, {13, link}, {14, outside}}},
        {"one annotation many times", 4, "[10 0 R 10 0 R 11 0 R 10 0 R]", {{10, painted}, {11, bare}}},
        {"dictionaries in place", 3, fmt::format("[{} {} {} {}]", bare, painted, widget, link), {}},
        {"mixed with things that are no annotation",
         5,
         fmt::format("[10 0 R 99 0 R 7 null /Name (text) [1 2] {} 11 0 R {}]", widget, outside),
         {{10, painted}, {11, link}}},
        {"an array of its own object",
         3,
         "20 0 R",
         {{10, bare}, {11, painted}, {12, widget}, {13, link}, {20, "[10 0 R 11 0 R 12 0 R 13 0 R << /Subtype /Ink >>]"}}},
        {"an array shared with another page",
         2,
         "20 0 R",
         {{10, painted},
          {11, bare},
          {12, widget},
          {20, "[10 0 R 11 0 R 12 0 R << /Subtype /Sound /Rect [0 0 1 1] >>]"}},
         shared_array},
        // What the dictionaries in place report depends on the page's box: each page dictionary
        // keeps its own record.
        {"dictionaries in place shared with a smaller page",
         3,
         "20 0 R",
         {{10, painted},
          {20, fmt::format("[10 0 R << /Type /Annot /Subtype /Text /Rect [60 60 70 70] /F 4 >> {} 10 0 R"
                           " << /Subtype /Widget /FT /Tx /Rect [60 0 70 10] /F 4 /A << /S /Launch >> >>]",
                           bare)}},
         shared_array,
         4},
    };
}

TEST(RepeatedAnnotationsTest, ReportsAreThoseOfLookingAtEveryListingInFull)
{
    for (const ListingCase& shape : listing_cases()) {
        SCOPED_TRACE(shape.name);
        const std::string bytes = listed_page_document(shape.listings, shape.annots, shape.objects, shape.second_page,
                                                       shape.second_listings);
        for (const ValidationProfile profile :
             {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b, ValidationProfile::PdfA3a, ValidationProfile::PdfUa1}) {
            SCOPED_TRACE(static_cast<int>(profile));
            EXPECT_EQ(reports(bytes, profile), reports(bytes, profile, false));
        }
    }
}

TEST(RepeatedAnnotationsTest, KeptFuzzInputListingAnAnnotationAMillionTimesLooksAtItFewTimes)
{
    std::size_t checked = 0;
    for (const auto& [path, bytes] : test::fuzz_replay_inputs({"validation-fuzz"}, {})) {
        if (path.find("/page-listed-1000-times-with-an-annotation-listed-1000-times") == std::string::npos) {
            continue;
        }
        // The first byte chooses the fuzz target's profile and limits; the PDF follows.
        for (const ValidationProfile profile : profiles) {
            // Each walk looks at the array's thousand positions once, not at a million listed ones.
            EXPECT_LE(positions_visited(bytes.substr(1), profile), 10'000U);
        }
        ++checked;
    }
    EXPECT_EQ(checked, 1U);
}

}  // namespace
}  // namespace tessik::validation
