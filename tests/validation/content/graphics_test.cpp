/*
 * Feeds small PDF dictionaries to `inspect` and checks which rule failures the resulting
 * `GraphicsSummary` holds. A test writes object bodies as text, `load` parses them into a
 * document, and the test then fills a `ContentExecutionSummary` by hand, in place of a content
 * run, with the graphics states, XObjects, page numbers or rendering intents that count as used.
 * `inspected` runs the inspection under default limits, and `lists_of` turns the summary into a
 * map that a table of cases can be compared with. Some findings come from the used items and
 * others from a walk over the document's dictionaries, so one entry can be reported by both.
 */
#include <tessik/content/graphics.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessik::graphics {
namespace {

using content_support::ContentExecutionSummary;
using page_tree::PageEntry;
using content_support::ExtGStateUse;
using content_support::ResourceKey;
using content_support::XObjectUse;
using content_support::XObjectUseKind;
using Lists = std::map<std::string, std::vector<std::string>>;
using Objects = std::vector<std::pair<std::uint32_t, std::string>>;

// Each pair is an object number and the text of its body. The tests look the objects up again with
// generation 0, so a body given as number 1 is found as `{1, 0}`.
pdf::Document load(const Objects& objects)
{
    auto document =
        pdf::load_document(std::make_shared<const std::string>(test::file_of_objects(objects)), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// The non-empty lists of a summary by field name, with their descriptions.
Lists lists_of(const GraphicsSummary& summary)
{
    // A key is created only when a failure is pushed, so an expected value of `{}` demands that
    // every list named below is empty, and an unexpected finding in another list fails the
    // comparison. Object ids are dropped here; tests that care about them read the summary itself.
    // A list added to the summary has to be added below too, or its findings stay invisible to the
    // table tests.
    Lists lists;
    const auto add = [&](const char* name, const std::vector<RuleFailure>& list) {
        for (const RuleFailure& failure : list) {
            lists[name].push_back(failure.description);
        }
    };
    add("transfer_functions", summary.transfer_functions);
    add("transfer_functions_2", summary.transfer_functions_2);
    add("rendering_intents", summary.rendering_intents);
    add("extgstate_soft_masks", summary.extgstate_soft_masks);
    add("xobject_soft_masks", summary.xobject_soft_masks);
    add("transparency_groups", summary.transparency_groups);
    add("transparency_groups_missing_cs", summary.transparency_groups_missing_cs);
    add("pages_with_transparency_missing_cs", summary.pages_with_transparency_missing_cs);
    add("blend_modes", summary.blend_modes);
    add("blend_modes_pdfa2", summary.blend_modes_pdfa2);
    add("stroke_alpha", summary.stroke_alpha);
    add("fill_alpha", summary.fill_alpha);
    add("extgstate_htp", summary.extgstate_htp);
    add("halftone_types", summary.halftone_types);
    add("halftone_names", summary.halftone_names);
    add("halftone_transfer_functions", summary.halftone_transfer_functions);
    return lists;
}

// For inspections that must succeed. A failed one is recorded as a test failure and yields an
// empty summary, so the caller's comparison can still run. A test that expects an error has to
// call `inspect` directly.
GraphicsSummary inspected(const pdf::Document& document, const ContentExecutionSummary& content,
                          const std::vector<PageEntry>& pages = {})
{
    auto summary = inspect(document, content, pages, limits::SafetyLimits::defaults());
    EXPECT_TRUE(summary.has_value());
    return summary ? std::move(*summary) : GraphicsSummary{};
}

// The lists of one graphics state (object 1, as `dictionary` says) used by the content.
Lists used_state(std::string_view dictionary)
{
    const pdf::Document document = load({{1, std::string(dictionary)}});
    ContentExecutionSummary content;
    // The state is recorded with its object id and its parsed value. The dictionary needs no
    // /Type, because being listed here is what makes it a used graphics state.
    content.extgstates.add(ExtGStateUse{PdfObjectId{1, 0}, *document.find({1, 0})});
    return lists_of(inspected(document, content));
}

// The table fixes the edges of each rule. /Multiply fails only the PDF/A-1 list, while the unknown
// /Foo fails the PDF/A-2 list as well, and a blend mode given as an array is not reported. Alpha
// is compared with a tolerance, so 0.9999995 passes as 1, and a value that is not a number, such
// as /One, is passed over. For a type 5 halftone, /Cyan must not have a /TransferFunction, /Spot1
// must have one, and /Default may have one.
TEST(GraphicsTest, UsedGraphicsStates)
{
    const struct {
        const char* dictionary;
        Lists expected;
    } cases[] = {
        {"<< /BM /Multiply >>", {{"blend_modes", {"used ExtGState dictionary has /BM /Multiply outside PDF/A-1's allowed set"}}}},
        {"<< /BM /Foo >>",
         {{"blend_modes", {"used ExtGState dictionary has /BM /Foo outside PDF/A-1's allowed set"}},
          {"blend_modes_pdfa2", {"used ExtGState dictionary has unsupported blend mode /Foo"}}}},
        {"<< /BM /Compatible >>", {}},
        {"<< /BM [/Multiply] >>", {}},
        {"<< /CA 0.9999995 /ca 1 >>", {}},
        {"<< /CA 0 >>", {{"stroke_alpha", {"used ExtGState dictionary has stroke alpha 0 instead of 1"}}}},
        {"<< /ca 0.5 /CA 1.5 >>",
         {{"stroke_alpha", {"used ExtGState dictionary has stroke alpha 1.5 instead of 1"}},
          {"fill_alpha", {"used ExtGState dictionary has fill alpha 0.5 instead of 1"}}}},
        {"<< /ca /One >>", {}},
        {"<< /TR2 /Default /SMask /None >>", {}},
        {"<< /TR2 /Identity >>", {{"transfer_functions_2", {"used ExtGState dictionary has /TR2 other than /Default"}}}},
        {"<< /TR2 << /FunctionType 2 /Domain [0 1] /N 1 >> >>",
         {{"transfer_functions_2", {"used ExtGState dictionary has /TR2 other than /Default"}}}},
        {"<< /TR /Identity >>", {{"transfer_functions", {"used ExtGState dictionary contains /TR"}}}},
        {"<< /SMask << /S /Luminosity >> >>",
         {{"extgstate_soft_masks", {"used ExtGState dictionary has /SMask other than /None"}}}},
        {"<< /RI /Saturation >>", {}},
        {"<< /RI /Foo >>", {{"rendering_intents", {"used ExtGState uses rendering intent /Foo"}}}},
        // The used state and the walk over every dictionary both see /HTP.
        {"<< /HTP [0 0] >>",
         {{"extgstate_htp", {"a used ExtGState dictionary contains /HTP", "an ExtGState dictionary contains /HTP"}}}},
        {"<< /HT /Default >>", {}},
        {"<< /HT << /HalftoneType 1 /TransferFunction /Identity >> >>",
         {{"halftone_transfer_functions", {"a root halftone has an invalid /TransferFunction entry"}}}},
        {"<< /HT << /HalftoneType 5 /Cyan << /HalftoneType 1 /TransferFunction /Identity >>"
         " /Spot1 << /HalftoneType 1 >> /Default << /HalftoneType 1 /TransferFunction /Identity >> >> >>",
         {{"halftone_transfer_functions",
           {"a /Cyan halftone has an invalid /TransferFunction entry",
            "a /Spot1 halftone has an invalid /TransferFunction entry"}}}},
        {"<< /HT << /HalftoneType 6 /HalftoneName (screen) >> >>",
         {{"halftone_types", {"a halftone dictionary has /HalftoneType 6 instead of 1 or 5"}},
          {"halftone_names", {"a halftone dictionary contains /HalftoneName"}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(used_state(c.dictionary), c.expected) << c.dictionary;
    }
}

// Two direct graphics states of one stream are two records, each its own dictionary: the second
// one, with the blend mode PDF/A-1 refuses, is inspected too.
TEST(GraphicsTest, DirectGraphicsStatesOfOneStreamAreEachInspected)
{
    const pdf::Document document =
        load({{1, "<< /ExtGState << /GS0 << /CA 1 >> /GS1 << /BM /Multiply >> >> >>"}});
    const pdf::Dictionary states = *document.find({1, 0})->as_dictionary()->find("ExtGState")->as_dictionary();
    ContentExecutionSummary content;
    // GS0 is added twice on purpose. Direct dictionaries have no object id to tell them apart, so
    // the three additions must come down to two distinct records by the dictionaries themselves.
    for (const char* name : {"GS0", "GS1", "GS0"}) {
        content.extgstates.add(ExtGStateUse{std::nullopt, *states.find(name)});
    }
    ASSERT_EQ(content.extgstates.distinct(), 2u);
    const GraphicsSummary summary = inspected(document, content);
    ASSERT_EQ(summary.blend_modes.size(), 1u);
    EXPECT_EQ(summary.blend_modes[0].object_id, std::nullopt);
    EXPECT_EQ(summary.blend_modes[0].description,
              "used ExtGState dictionary has /BM /Multiply outside PDF/A-1's allowed set");
}

// Object 1 is the only used state. Its halftone is reached through /HT and again by the walk over
// the document, while the state in object 3 is never used and can be found by the walk alone.
// Object 4 shows that a type 5 halftone with no other entries raises nothing.
TEST(GraphicsTest, HalftonesReachedByBothPathsAndUnusedStates)
{
    const pdf::Document document = load({
        {1, "<< /HT 2 0 R >>"},
        {2, "<< /HalftoneType 2 /HalftoneName (n) >>"},
        {3, "<< /Type /ExtGState /HTP [0 0] >>"},
        {4, "<< /HalftoneType 5 >>"},
    });
    ContentExecutionSummary content;
    content.extgstates.add(ExtGStateUse{PdfObjectId{1, 0}, *document.find({1, 0})});
    const GraphicsSummary summary = inspected(document, content);
    const std::string type_2 = "a halftone dictionary has /HalftoneType 2 instead of 1 or 5";
    // One halftone gives two findings because each path names a different object: the used state
    // reports its own id, 1 0, and the walk reports the halftone's id, 2 0.
    EXPECT_EQ(summary.halftone_types, (std::vector<RuleFailure>{{PdfObjectId{1, 0}, type_2}, {PdfObjectId{2, 0}, type_2}}));
    EXPECT_EQ(summary.halftone_names.size(), 2u);
    // The unused state gives only the walk's wording, "an ExtGState dictionary"; the "a used
    // ExtGState dictionary" finding needs an entry in the content summary.
    EXPECT_EQ(summary.extgstate_htp,
              (std::vector<RuleFailure>{{PdfObjectId{3, 0}, "an ExtGState dictionary contains /HTP"}}));
}

// How an XObject was reached decides which rules apply. The bad /Intent counts for a painted image
// but not for an explicit mask, whereas /SMask is reported for an explicit mask too. A
// transparency group counts on a painted Form, and on anything reached as an appearance even if
// its /Subtype says /Image. An /SMask of null counts as absent, but a reference counts although no
// object 9 is loaded.
TEST(GraphicsTest, ReachedXObjects)
{
    const struct {
        const char* dictionary;
        std::vector<XObjectUseKind> kinds;
        Lists expected;
    } cases[] = {
        {"/Subtype /Image /Intent /Bar", {XObjectUseKind::Painted},
         {{"rendering_intents", {"invoked image uses rendering intent /Bar"}}}},
        {"/Subtype /Image /Intent /Bar", {XObjectUseKind::ExplicitMask}, {}},
        {"/Subtype /Form /Group << /S /Transparency >>", {XObjectUseKind::Appearance},
         {{"transparency_groups", {"invoked Form contains a transparency group"}}}},
        {"/Subtype /Form /Group << /S /Transparency >>", {XObjectUseKind::Painted},
         {{"transparency_groups", {"invoked Form contains a transparency group"}}}},
        {"/Subtype /Image /Group << /S /Transparency >>", {XObjectUseKind::Painted}, {}},
        {"/Subtype /Image /Group << /S /Transparency >>", {XObjectUseKind::Appearance},
         {{"transparency_groups", {"invoked Form contains a transparency group"}}}},
        {"/Subtype /Form /Group << /S /Other >>", {XObjectUseKind::Painted}, {}},
        {"/Subtype /Image /SMask 9 0 R", {XObjectUseKind::ExplicitMask},
         {{"xobject_soft_masks", {"invoked XObject dictionary contains /SMask"}}}},
        {"/Subtype /Image /SMask null", {XObjectUseKind::Painted}, {}},
    };
    for (const auto& c : cases) {
        const pdf::Document document =
            load({{1, fmt::format("<< {} /Length 0 >>\nstream\n\nendstream", c.dictionary)}});
        ContentExecutionSummary content;
        XObjectUse use{.key = ResourceKey::indirect({1, 0}), .object = *document.find({1, 0})};
        for (const XObjectUseKind kind : c.kinds) {
            // The kinds are recorded before the use is put in the map, because the inspection
            // reads them from the stored entry.
            use.record(kind);
        }
        content.xobjects.emplace(use.key, use);
        EXPECT_EQ(lists_of(inspected(document, content)), c.expected) << c.dictionary;
    }
}

// A page that shows transparency needs a /Group with /S /Transparency and a /CS key. The key's
// presence is enough, so /CS null passes. A group with another /S does not count, and its /CS does
// not help. The group itself is reported separately, whether or not the colour space is there.
TEST(GraphicsTest, PagesWithTransparency)
{
    const std::string missing_cs = "page contains transparency without a /Group /CS blending colour space";
    const std::string group = "page contains a transparency group";
    const struct {
        const char* page;
        bool has_transparency;
        Lists expected;
    } cases[] = {
        {"<< /Type /Page /Group << /S /Transparency /CS /DeviceRGB >> >>", true, {{"transparency_groups", {group}}}},
        {"<< /Type /Page /Group << /S /Transparency /CS null >> >>", true, {{"transparency_groups", {group}}}},
        {"<< /Type /Page /Group << /S /Transparency >> >>", true,
         {{"transparency_groups", {group}}, {"pages_with_transparency_missing_cs", {missing_cs}}}},
        {"<< /Type /Page >>", true, {{"pages_with_transparency_missing_cs", {missing_cs}}}},
        {"<< /Type /Page /Group << /S /Other /CS /DeviceRGB >> >>", true,
         {{"pages_with_transparency_missing_cs", {missing_cs}}}},
        {"<< /Type /Page >>", false, {}},
    };
    for (const auto& c : cases) {
        const pdf::Document document = load({{1, c.page}});
        ContentExecutionSummary content;
        if (c.has_transparency) {
            // The 1 stands for the single page entry passed to the inspection below.
            content.pages_with_transparency.insert(1);
        }
        const GraphicsSummary summary = inspected(document, content, {PageEntry(PdfObjectId{1, 0})});
        EXPECT_EQ(lists_of(summary), c.expected) << c.page;
        // `lists_of` has dropped the ids, so they are checked here. Cases without this finding run
        // the loop zero times.
        for (const RuleFailure& failure : summary.pages_with_transparency_missing_cs) {
            EXPECT_EQ(failure.object_id, (PdfObjectId{1, 0}));
        }
    }
}

TEST(GraphicsTest, ContentRenderingIntentsAndReferenceCycles)
{
    // Object 2 is a reference to itself, so resolving the /BM of object 1 can never reach a value.
    const pdf::Document document = load({{1, "<< /BM 2 0 R >>"}, {2, "2 0 R"}});
    ContentExecutionSummary content;
    content.invalid_rendering_intents = {{"Zeta", "page 2"}, {"Alpha", "page 1"}};
    // The loop does no harm yet: with no used state, /BM is not followed and the inspection
    // succeeds. The findings come out with Alpha before Zeta, not in the order written above.
    EXPECT_EQ(lists_of(inspected(document, content)),
              (Lists{{"rendering_intents",
                      {"content in page 1 uses rendering intent /Alpha", "content in page 2 uses rendering intent /Zeta"}}}));

    // Marking object 1 as used makes the inspection resolve /BM. The endless chain must end in a
    // `ReferenceDepth` error for the whole inspection, not in a skipped entry or a hang.
    content.extgstates.add(ExtGStateUse{PdfObjectId{1, 0}, *document.find({1, 0})});
    const auto summary = inspect(document, content, {}, limits::SafetyLimits::defaults());
    ASSERT_FALSE(summary.has_value());
    EXPECT_TRUE(summary.error().is<error::ReferenceDepth>());
}

}  // namespace
}  // namespace tessik::graphics
