// The whole-validation target's structure-aware mutation: each place adds references to an object
// the document already has (or filters one of its streams twice), keeps the document loading
// strictly, and the rewrite stays within its size and survives any bytes.
#include "../../fuzz/shared_reference_mutation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/engine/validation.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/work_ledger.hpp>

#include "pdf_builder.hpp"

namespace {

using tessik::fuzz::add_shared_reference;
using tessik::fuzz::SharedReferencePlace;

// Takes /Length from the data, so the two cannot disagree when a test stream is edited. The line
// break before endstream is not counted: the 19 bytes of the first glyph procedure give /Length
// 19.
std::string stream_body(std::string_view entries, std::string_view data)
{
    return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           std::string(data) + "\nendstream";
}

// One page that reaches every place once: a tiling pattern, a form, a Type 3 font of two glyph
// procedures, an annotation with an appearance, and content that invokes them.
std::string document_with_every_place()
{
    // Objects refer to each other by fixed numbers, so adding or renumbering one means changing
    // its references and /Size, which is the highest number plus one. Only object 2 is referred to
    // twice, from the catalog and as the page's /Parent. The streams carry no filter, which the
    // searches in their data and the twice filtered test rely on.
    return tessik::test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources << /Pattern << /P0 5 0 R "
                ">> /XObject << /Fm0 6 0 R >> /Font << /T0 7 0 R >> >> /Annots [10 0 R] >>"},
            {4, stream_body("", "q /Pattern cs /P0 scn 0 0 5 5 re f Q q /Fm0 Do Q BT /T0 1 Tf (ab) Tj ET")},
            {5, stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>",
                            "0 0 1 1 re f")},
            {6, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S")},
            {7, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 8 0 R /b "
                "9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1 "
                "1] /Resources << >> >>"},
            {8, stream_body("", "1 0 d0 0 0 1 1 re f")},
            {9, stream_body("", "1 0 d0 0 0 m 1 1 l S")},
            {10, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /AP << /N 11 0 R >> >>"},
            {11, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "0 0 m 5 5 l S")},
        },
        "<< /Size 12 /Root 1 0 R >>");
}

// References are counted but not followed, so the cycle between a page and its /Parent cannot
// cause endless recursion. A stream is matched before a dictionary, and its own dictionary is then
// walked for references.
void count_references(const tessik::pdf::Object& object, std::map<tessik::pdf::ObjectId, std::size_t>& counts, int depth)
{
    // Objects start at depth 0, so values nested more than 32 levels down are left out of the
    // count. The original and the mutated document are measured with the same bound.
    if (depth > 32) return;
    if (const auto reference = object.as_reference()) {
        ++counts[*reference];
    } else if (const auto array = object.as_array()) {
        for (const auto& item : *array) count_references(item, counts, depth + 1);
    } else if (const auto stream = object.as_stream()) {
        for (const auto& entry : stream->dictionary().entries()) count_references(entry.value, counts, depth + 1);
    } else if (const auto dictionary = object.as_dictionary()) {
        for (const auto& entry : dictionary->entries()) count_references(entry.value, counts, depth + 1);
    }
}

// How many references the document holds beyond the first to each object: what a repeat adds.
std::size_t repeated_references(const tessik::pdf::Document& document)
{
    std::map<tessik::pdf::ObjectId, std::size_t> counts;
    for (const auto& indirect : document.objects()) count_references(indirect.object, counts, 0);
    std::size_t repeats = 0;
    // An entry exists only once a reference has been counted, so the count is at least 1 and the
    // subtraction cannot wrap. The test document gives 1, from the second reference to object 2.
    // The trailer's /Root is not among the objects walked.
    for (const auto& [id, count] : counts) repeats += count - 1;
    return repeats;
}

// The invoking operators in every stream's data.
std::size_t invocations(const tessik::pdf::Document& document)
{
    std::size_t found = 0;
    for (const auto& indirect : document.objects()) {
        const auto stream = indirect.object.as_stream();
        if (!stream) continue;
        // This is a plain search for substrings in the stream data, not a parse of operators. The
        // space in " sh" keeps the letters from matching inside a longer word. The test document
        // gives 3: one scn, one Do and one Tj, all in the page content.
        for (const std::string_view word : {"Do", "scn", "SCN", " sh", "Tj"}) {
            for (std::size_t at = stream->data().find(word); at != std::string_view::npos;
                 at = stream->data().find(word, at + 1)) {
                ++found;
            }
        }
    }
    return found;
}

// Strict loading makes this a check in its own right: a rewrite that leaves the file malformed
// fails here, with its bytes in the message.
tessik::pdf::Document load_strictly(const std::string& bytes)
{
    auto document = tessik::pdf::load_document(tessik::pdf::InputBytes(std::make_shared<const std::string>(bytes)),
                                               {.strict = true});
    EXPECT_TRUE(document.has_value()) << bytes;
    return std::move(*document);
}

TEST(SharedReferenceMutationTest, EveryPlaceAddsReferencesAndTheDocumentStillLoadsStrictly)
{
    const std::string input = document_with_every_place();
    const tessik::pdf::Document original = load_strictly(input);
    // Content invocations name their resources inside stream data, where count_references does not
    // look, so that place is measured by its operators instead.
    const struct {
        SharedReferencePlace place;
        bool adds_invocations;  // else references
    } cases[] = {
        {SharedReferencePlace::page_tree_kids, false},     {SharedReferencePlace::contents_entries, false},
        {SharedReferencePlace::pattern_resources, false},  {SharedReferencePlace::xobject_resources, false},
        {SharedReferencePlace::glyph_procedures, false},   {SharedReferencePlace::appearances, false},
        {SharedReferencePlace::content_invocations, true}, {SharedReferencePlace::shared_subtree, false},
    };
    for (const auto& item : cases) {
        // The pick varies the choice made within a place, so each place is tried with 40 of them.
        for (std::uint32_t pick = 0; pick < 40; ++pick) {
            SCOPED_TRACE(testing::Message() << "place " << static_cast<int>(item.place) << ", pick " << pick);
            const auto output = add_shared_reference(input, {.place = item.place, .repeats = 3, .pick = pick}, 1 << 20);
            ASSERT_TRUE(output.has_value());
            const tessik::pdf::Document mutated = load_strictly(*output);
            // These places may only point again at what exists, so a changed object count means
            // that an object was added or lost.
            EXPECT_EQ(mutated.object_count(), original.object_count());
            if (item.adds_invocations) {
                // With three repeats the 3 invocations of the original have to become at least 6.
                EXPECT_GE(invocations(mutated), invocations(original) + 3);
            } else {
                // Asks only for an increase. The exact number of added references is checked for
                // the page tree in a later test.
                EXPECT_GT(repeated_references(mutated), repeated_references(original));
            }
        }
    }
}

// Whether some stream of the document holds a PDF, as an embedded copy of the document does.
bool holds_a_pdf(const tessik::pdf::Document& document)
{
    // Looks at the stream data as stored, so it recognises a copy only when that is embedded
    // without a filter.
    for (const auto& indirect : document.objects()) {
        const auto stream = indirect.object.as_stream();
        if (stream && stream->data().starts_with("%PDF-")) return true;
    }
    return false;
}

// Embedded files come as an update that adds their specifications, named from the catalog: the
// document still loads strictly, and its validation validates an embedded copy of itself.
TEST(SharedReferenceMutationTest, EmbeddedFilesAreAddedByAnUpdateAndValidatedAsNested)
{
    // The two inputs differ in what the update has to cope with: the first has neither /Names in
    // its catalog nor /ID in its trailer, the second has both.
    const std::string classic = document_with_every_place();
    const std::string with_id = tessik::test::file_of_objects(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>"},
         {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
         {3, "<< /Names [] >>"}},
        "<< /Size 4 /Root 1 0 R /ID [<00112233> <00112233>] >>");
    std::size_t copies = 0;
    for (const std::string& input : {classic, with_id}) {
        const tessik::pdf::Document original = load_strictly(input);
        for (std::uint32_t pick = 0; pick < 24; ++pick) {
            SCOPED_TRACE(testing::Message() << "pick " << pick);
            const auto output =
                add_shared_reference(input, {.place = SharedReferencePlace::embedded_files, .repeats = 3, .pick = pick},
                                     1 << 20);
            ASSERT_TRUE(output.has_value());
            const tessik::pdf::Document mutated = load_strictly(*output);
            const bool copy = holds_a_pdf(mutated);
            copies += copy ? 1 : 0;
            // Three objects are added in any case, and a fourth when the pick embeds a copy of the
            // document.
            EXPECT_EQ(mutated.object_count(), original.object_count() + 3 + (copy ? 1 : 0));
            // The update has to carry an existing /ID over and must not make one up for a file
            // without it.
            EXPECT_EQ(mutated.trailer().find("ID") != nullptr, original.trailer().find("ID") != nullptr);
            const auto catalog = mutated.resolve(*mutated.trailer().find("Root")).as_dictionary();
            ASSERT_TRUE(catalog.has_value());
            EXPECT_TRUE(catalog->find("Names") != nullptr || catalog->find("AF") != nullptr);

            // A new ledger for each run keeps the count of nested validations from adding up over
            // the picks.
            tessik::work_ledger::WorkLedger work(tessik::limits::SafetyLimits::defaults());
            const auto report = tessik::validation::validate_bytes_with_mode(
                tessik::pdf::InputBytes(std::make_shared<const std::string>(*output)),
                tessik::report::ValidationProfile::PdfA2b, work, tessik::validation::ValidationMode::Exhaustive);
            ASSERT_TRUE(report.has_value()) << report.error().message();
            // The copy is validated as PDF/A-1b and then PDF/A-2b, once however often it is named.
            EXPECT_EQ(work.counts().nested_validations, copy ? 2u : 0u);
        }
    }
    // Without this the test could pass with no pick ever embedding a copy, and nested validation
    // would go unchecked.
    EXPECT_GT(copies, 0u);
}

// Long text in a quoted field: one string of 1 KiB per repeat names /D and every configuration of
// /Configs; the document still loads strictly, the string is decoded once, and the finding quotes
// it cut.
TEST(SharedReferenceMutationTest, LongQuotedTextIsNamedByManyConfigurations)
{
    const std::string input = document_with_every_place();
    const tessik::pdf::Document original = load_strictly(input);
    for (std::uint32_t pick = 0; pick < 8; ++pick) {
        SCOPED_TRACE(testing::Message() << "pick " << pick);
        const auto output =
            add_shared_reference(input, {.place = SharedReferencePlace::long_quoted_text, .repeats = 50, .pick = pick},
                                 1 << 20);
        ASSERT_TRUE(output.has_value());
        const tessik::pdf::Document mutated = load_strictly(*output);
        // Two objects are added however many configurations are asked for, here 50.
        EXPECT_EQ(mutated.object_count(), original.object_count() + 2);

        tessik::work_ledger::WorkLedger work(tessik::limits::SafetyLimits::defaults());
        const auto report = tessik::validation::validate_bytes_with_mode(
            tessik::pdf::InputBytes(std::make_shared<const std::string>(*output)),
            tessik::report::ValidationProfile::PdfA2b, work, tessik::validation::ValidationMode::Exhaustive);
        ASSERT_TRUE(report.has_value()) << report.error().message();
        // The 50 configurations share one string, so its text has to be derived once and then
        // handed out again. A count above 1 would mean that the cost grows with the number of
        // uses.
        EXPECT_EQ(work.counts().values_derived[tessik::object_memo::Derived::TextString], 1u);
        const auto duplicate = std::ranges::find_if(report->failures, [](const auto& failure) {
            return failure.message.find("duplicates /Name") != std::string::npos;
        });
        // Has to end the test when no such failure was reported, since the iterator is
        // dereferenced next.
        ASSERT_NE(duplicate, report->failures.end());
        // 50 KiB of n, or of é (two bytes each once decoded).
        EXPECT_TRUE(duplicate->message.ends_with("[cut: 51200 bytes in all]") ||
                    duplicate->message.ends_with("[cut: 102400 bytes in all]"))
            << duplicate->message.substr(0, 80);
    }
}

// An unfiltered stream comes out under Flate over Flate, decoding to its own bytes followed by
// 4 KiB of spaces per repeat, and the document still loads strictly.
TEST(SharedReferenceMutationTest, TwiceFilteredStreamDecodesToItsBytesAndThePadding)
{
    const std::string input = document_with_every_place();
    const tessik::pdf::Document original = load_strictly(input);
    for (std::uint32_t pick = 0; pick < 20; ++pick) {
        SCOPED_TRACE(testing::Message() << "pick " << pick);
        // The padding comes to 300 * 4096 = 1228800 bytes, more than the 1048576 allowed for the
        // output, so this can only succeed if the padding is stored compressed.
        const auto output =
            add_shared_reference(input, {.place = SharedReferencePlace::twice_filtered, .repeats = 300, .pick = pick}, 1 << 20);
        ASSERT_TRUE(output.has_value());
        EXPECT_LT(output->size(), input.size() + 4096) << "300 repeats of 4 KiB stored in a few hundred bytes";
        const tessik::pdf::Document mutated = load_strictly(*output);
        // The stream is replaced under its own number, which is also what lets its original data
        // be looked up by identifier below.
        EXPECT_EQ(mutated.object_count(), original.object_count());
        std::size_t twice_filtered = 0;
        for (const auto& indirect : mutated.objects()) {
            const auto stream = indirect.object.as_stream();
            const tessik::pdf::Object* filter = stream ? stream->dictionary().find("Filter") : nullptr;
            // No stream of the input has a /Filter, so whatever is found past this point comes
            // from the mutation.
            if (filter == nullptr) continue;
            ++twice_filtered;
            const auto filters = filter->as_array();
            ASSERT_TRUE(filters && filters->size() == 2 && (*filters)[0].is_name("FlateDecode") &&
                        (*filters)[1].is_name("FlateDecode"));
            // The limit of 16777216 bytes leaves ample room for the padding and the stream's own
            // data.
            const auto decoded = mutated.decode_stream(*stream, std::size_t{1} << 24);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            const std::string_view before = original.find(indirect.id)->as_stream()->data();
            EXPECT_EQ(*decoded, std::string(before) + std::string(300 * 4096, ' '));
        }
        // Exactly one stream may be rewritten. A count of 0 would also mean that the checks in the
        // loop never ran.
        EXPECT_EQ(twice_filtered, 1u);
    }
}

TEST(SharedReferenceMutationTest, RepeatsComeOutAsAskedAndOnlyWithinTheSizeGiven)
{
    const std::string input = document_with_every_place();
    // Fixes the place and the pick, so that only the number of repeats and the size limit vary
    // between calls.
    const auto kids = [&](std::size_t repeats, std::size_t max_size) {
        return add_shared_reference(input, {.place = SharedReferencePlace::page_tree_kids, .repeats = repeats, .pick = 1},
                                    max_size);
    };
    const auto thousand = kids(1000, 1 << 20);
    ASSERT_TRUE(thousand.has_value());
    // The original has 1 repeated reference, so the result has to have exactly 1001.
    EXPECT_EQ(repeated_references(load_strictly(*thousand)), repeated_references(load_strictly(input)) + 1000);
    // One byte less than the result needs gives nothing at all, not a file with fewer repeats,
    // when the number is asked for outright.
    EXPECT_FALSE(kids(1000, thousand->size() - 1).has_value());

    // A seeded mutation takes fewer repeats where many would not fit.
    std::size_t mutated = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        // This overload takes a bare seed in place of an explicit place, number of repeats and
        // pick.
        const auto output = add_shared_reference(input, seed, input.size() + 64);
        if (!output) continue;
        ++mutated;
        EXPECT_LE(output->size(), input.size() + 64);
    }
    // An empty result is allowed for single seeds, but more than half of the 200 have to fit into
    // the 64 spare bytes, or the size check above would prove little.
    EXPECT_GT(mutated, 100U);
}

TEST(SharedReferenceMutationTest, AnyBytesGiveAResultWithinTheSizeOrNothing)
{
    const std::string document = document_with_every_place();
    // The fixed seed makes the generator give the same sequence on each run, so a failing input
    // can be reproduced.
    std::mt19937 random(52);
    // Hand-written fragments: objects without an end, keys without a value, and an object number
    // and an offset too large for 32 bits.
    std::vector<std::string> inputs = {"", "obj", "1 0 obj", "0 obj endobj", "/Kids [", "/Contents 1 0 R",
                                       "1 0 obj << /Type /Page /Contents 9999999999 0 R >> stream\nDo",
                                       "xref\n0 1\n0000000000 65535 n \nstartxref\n99999999999"};
    // Cutting the document every 37 bytes ends it in the middle of objects, streams and the
    // trailer. The first cut is empty.
    for (std::size_t cut = 0; cut < document.size(); cut += 37) inputs.push_back(document.substr(0, cut));
    for (int i = 0; i < 200; ++i) {
        std::string damaged = document;
        // Eight bytes are overwritten at random positions, which may coincide, so fewer than eight
        // may end up changed.
        for (int flips = 0; flips < 8; ++flips) damaged[random() % damaged.size()] = static_cast<char>(random());
        inputs.push_back(std::move(damaged));
    }
    for (const std::string& input : inputs) {
        for (int round = 0; round < 16; ++round) {
            // The limit is never below the input's own size and leaves up to 511 bytes for growth,
            // so both tight and roomy limits are tried.
            const std::size_t max_size = input.size() + random() % 512;
            const auto output = add_shared_reference(input, static_cast<std::uint32_t>(random()), max_size);
            // No output is a valid answer for damaged input. The call must return in either case,
            // and a result is held only to its size, not to being loadable.
            if (output) {
                EXPECT_LE(output->size(), max_size);
            }
        }
    }
}

}  // namespace
