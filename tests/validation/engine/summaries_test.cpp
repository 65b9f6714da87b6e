/*
 * Pins down the value types that inspections fill in and rules read, working on the types alone
 * with no PDF loaded. One test reads summaries straight after default construction, one checks the
 * ordering of resource keys, and one feeds use kinds into a use record and reads back its count,
 * flags and derived answers. The tests share no state and can run in any order.
 */
#include <tessik/structure/actions.hpp>
#include <tessik/structure/annotations.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/structure/forms.hpp>
#include <tessik/content/graphics.hpp>
#include <tessik/content/icc_based.hpp>
#include <tessik/fonts/unicode_names.hpp>
#include <tessik/content/xobject.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tessik {
namespace {

// An inspection that never runs leaves its summary default-constructed, and the rule catalogue
// must then find nothing in it.
TEST(SummariesTest, DefaultSummariesHoldNoFindings)
{
    // A const object without an initializer compiles only if its class has a constructor of its
    // own or leaves no plain member uninitialized, so the declaration is itself part of the check.
    const content_support::ContentExecutionSummary content;
    EXPECT_EQ(content.decoded_content_bytes, 0u);
    EXPECT_TRUE(content.fonts.empty());
    EXPECT_TRUE(content.xobjects.empty());
    EXPECT_FALSE(content.has_annotations);
    EXPECT_FALSE(content.uses_default_gray);
    EXPECT_FALSE(content.inline_image_lzw_context.has_value());
    EXPECT_TRUE(content.undefined_operators.empty());
    EXPECT_TRUE(content.pages_with_transparency.empty());

    const icc_based::IccBasedSummary icc;
    EXPECT_TRUE(icc.failures.empty());
    EXPECT_FALSE(icc.device_gray_context.has_value());

    const xobject::XObjectSummary xobjects;
    // The field is a range of lists, so the check goes into each inner list; asking only whether
    // the outer range is empty would not show that no failure is held.
    EXPECT_TRUE(std::ranges::all_of(xobjects.jpeg2000_failures, [](const auto& list) { return list.empty(); }));
    EXPECT_TRUE(xobjects.postscript_xobject.empty());

    EXPECT_TRUE(graphics::GraphicsSummary{}.transparency_groups_missing_cs.empty());
    EXPECT_TRUE(font_embedding::FontEmbeddingSummary{}.excessive_graphics_state_nesting.empty());
    EXPECT_TRUE(unicode_names::UnicodeNameSummary{}.failures.empty());

    const document_features::DocumentFeatureSummary features;
    EXPECT_FALSE(features.catalog_id.has_value());
    EXPECT_FALSE(features.catalog_contains_lang);
    EXPECT_FALSE(features.marked.has_value());
    EXPECT_TRUE(features.structure.tagged_text_language.empty());
    EXPECT_TRUE(features.optional_content_as_entries.empty());

    EXPECT_TRUE(annotations::AnnotationSummary{}.contents_language_failures.empty());
    EXPECT_TRUE(actions::ActionSummary{}.media_clips_missing_alt.empty());
    EXPECT_TRUE(forms::FormSummary{}.dynamic_xfa_forms.empty());
}

// Resource keys order the per-resource maps: every indirect key first, by object number then
// generation; direct keys by the order their places were first met.
TEST(SummariesTest, ResourceKeyOrder)
{
    using content_support::ResourceKey;
    // {1, 5} before {2, 0} shows that the object number outweighs the generation. The large direct
    // values guard against a signed comparison: as a signed 32-bit number 0xffffffff is -1 and
    // would sort before 0.
    const std::vector<ResourceKey> ascending = {
        ResourceKey::indirect({1, 5}),
        ResourceKey::indirect({2, 0}),
        ResourceKey::indirect({2, 1}),
        ResourceKey::direct(0),
        ResourceKey::direct(1),
        ResourceKey::direct(0x80),
        ResourceKey::direct(0xffffffff),
    };
    EXPECT_TRUE(std::ranges::is_sorted(ascending));
    // is_sorted accepts equal neighbours, so this second check is needed to prove that the keys
    // are strictly ascending and that no two adjacent ones compare equal.
    EXPECT_TRUE(std::ranges::adjacent_find(ascending) == ascending.end());
    EXPECT_EQ(ascending[1].object_id(), (PdfObjectId{2, 0}));
    // Index 3 is direct(0), the first key after the three indirect ones; a direct key has no
    // object id to give.
    EXPECT_FALSE(ascending[3].object_id().has_value());
}

// Recording roles: the same image painted twice and reached once as an alternate is one use.
TEST(SummariesTest, XObjectUseRoles)
{
    using content_support::XObjectUseKind;
    content_support::XObjectUse use;
    use.record(XObjectUseKind::Painted);
    use.record(XObjectUseKind::Painted);
    use.record(XObjectUseKind::Alternate);
    // Each call to record counts, repeats included: two painted and one alternate make 3, while
    // the roles are flags that a repeat leaves set.
    EXPECT_EQ(use.occurrences, 3u);
    EXPECT_TRUE(use.painted && use.alternate);
    EXPECT_FALSE(use.appearance || use.explicit_mask || use.soft_mask);

    struct RoleCase {
        XObjectUseKind kind;
        bool ordinary_image;
        bool declared_role;
    };
    // ExplicitMask is the one kind here that tells the two answers apart: it is a declared role
    // but not an ordinary image. Appearance is neither.
    for (const RoleCase& c : {RoleCase{XObjectUseKind::Painted, true, true}, RoleCase{XObjectUseKind::Alternate, true, true},
                              RoleCase{XObjectUseKind::SoftMask, true, true},
                              RoleCase{XObjectUseKind::ExplicitMask, false, true},
                              RoleCase{XObjectUseKind::Appearance, false, false}}) {
        // A fresh record for each kind, since roles accumulate and an earlier Painted would
        // otherwise still count when Appearance is tested.
        content_support::XObjectUse single;
        single.record(c.kind);
        EXPECT_EQ(single.is_ordinary_image(), c.ordinary_image) << static_cast<int>(c.kind);
        EXPECT_EQ(single.has_declared_xobject_role(), c.declared_role) << static_cast<int>(c.kind);
    }
}

}  // namespace
}  // namespace tessik
