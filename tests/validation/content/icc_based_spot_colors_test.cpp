/*
 * Checks the DeviceN and Separation colour rules: how many components a DeviceN space has, whether
 * its spot colorants are described, and whether Separations of one name agree. DeviceN arrays are
 * judged in two ways, one at a time as content uses them and by a walk over the whole document,
 * and both share a `ColorantAnswers` that remembers earlier answers. Separations are first
 * selected into a content summary, then compared with the first one of the same name. A
 * `WorkLedger` counts the work, which lets the tests check costs and limits as well as findings.
 */
#include <tessik/content/icc_based_spot_colors.hpp>

#include "colour_documents.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tessik::icc_based {
namespace {

using test::load_objects;
using test::object_of;
using test::Objects;
using test::select;

const limits::SafetyLimits defaults = limits::SafetyLimits::defaults();

// Each call starts a fresh ledger, so bytes charged in one call never count against the next.
// Tests that read the counters make their own ledger and call the inspection directly.
PdfResult<FindingList> separation_findings(const pdf::Document& document,
                                           const content_support::ContentExecutionSummary& summary,
                                           const limits::SafetyLimits& limits)
{
    work_ledger::WorkLedger work(limits);
    return inspect_separation_consistency(document, summary, work);
}

// For a count of 3 this gives "[ /Spot0 /Spot1 /Spot2 ]". None of the names is a process colorant,
// so every one needs a /Colorants entry.
std::string colorant_names(std::size_t count)
{
    std::string names = "[";
    for (std::size_t index = 0; index < count; ++index) {
        names += " /Spot" + std::to_string(index);
    }
    return names + " ]";
}

// The findings a DeviceN list holds, in order.
std::vector<RuleFailure> held(const SortedFindings& findings)
{
    return {findings.held().begin(), findings.held().end()};
}

// The description names the colorant and no place, and the findings carry no object id, so
// repeated disagreements over /Spot1 are equal to one another.
const std::string separation_failure = "Separation /Spot1 has inconsistent alternate space or tint transform";

// What the content path reports for one DeviceN array: (more than 8, more than 32, colorants).
TEST(DeviceNRulesTest, ComponentCountsAndColorants)
{
    struct Case {
        std::string array;
        std::size_t components;
        bool over_8;
        bool over_32;
        bool colorants_missing;
    };
    const std::vector<Case> cases = {
        {"[/DeviceN " + colorant_names(9) + " /DeviceCMYK 9 0 R << /Colorants << " + [] {
             // Builds "/Spot0 1 /Spot1 1" and so on up to /Spot8. The value 1 is no colour space;
             // only the presence of the key matters to this check.
             std::string keys;
             for (int index = 0; index < 9; ++index) {
                 keys += "/Spot" + std::to_string(index) + " 1 ";
             }
             return keys;
         }() + ">> >>]",
         9, true, false, false},
        {"[/DeviceN " + colorant_names(33) + " /DeviceCMYK 9 0 R]", 33, true, true, true},
        {"[/DeviceN " + colorant_names(8) + " /DeviceCMYK 9 0 R]", 8, false, false, true},
        // Element 1 not an array: no components and nothing to describe.
        {"[/DeviceN /Cyan /DeviceCMYK 9 0 R]", 0, false, false, false},
        {"[/DeviceN]", 0, false, false, false},
        // Process colorants need no attributes; a spot colorant needs a /Colorants key.
        {"[/DeviceN [/Cyan /Magenta /Yellow /Black] /DeviceCMYK 9 0 R]", 4, false, false, false},
        {"[/DeviceN [/Cyan /Gold] /DeviceCMYK 9 0 R]", 2, false, false, true},
        {"[/DeviceN [/Cyan /Gold] /DeviceCMYK 9 0 R << /Colorants << /Gold 1 >> >>]", 2, false, false, false},
        {"[/DeviceN [/Cyan /Gold] /DeviceCMYK 9 0 R << /Colorants 8 0 R >>]", 2, false, false, false},
        {"[/DeviceN [/Cyan /Gold] /DeviceCMYK 9 0 R << /Colorants [/Gold] >>]", 2, false, false, true},
        // A colorant that is not a name never matches.
        {"[/DeviceN [/Cyan (Gold)] /DeviceCMYK 9 0 R << /Colorants << /Gold 1 >> >>]", 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        // Object 8 is loaded for every case but is used only by the one whose /Colorants is a
        // reference, which must be followed to find /Gold.
        const pdf::Document document = load_objects({{1, c.array}, {8, "<< /Gold 1 >>"}});
        const pdf::Array items = *object_of(document, 1).as_array();
        EXPECT_EQ(devicen_component_count(document, items, defaults), c.components);
        DeviceNFindings findings;
        // A new ledger and a new answer store for each case keep one case's answers from reaching
        // the next.
        work_ledger::WorkLedger work(defaults);
        ColorantAnswers answers(work);
        ASSERT_TRUE(check_content_devicen(document, items, "page 1/cs", defaults, answers, findings));
        // The content path gives at most one finding per list here. It has no object id, since the
        // context at the start of the description says where the space was used.
        const auto only_if = [](bool present, std::string description) {
            return present ? std::vector<RuleFailure>{RuleFailure{std::nullopt, std::move(description)}}
                           : std::vector<RuleFailure>{};
        };
        const std::string components_text =
            "page 1/cs uses a DeviceN colour space with " + std::to_string(c.components) + " components";
        // Both limits are exclusive: 8 components pass, 9 fail the first list only, and 33 fail
        // both with the same text.
        EXPECT_EQ(held(findings.components), only_if(c.over_8, components_text));
        EXPECT_EQ(held(findings.components_pdfa2), only_if(c.over_32, components_text));
        EXPECT_EQ(held(findings.colorants),
                  only_if(c.colorants_missing,
                          "page 1/cs uses a spot colour without a matching DeviceN /Colorants entry"));
    }
}

// The document walk names the indirect object that holds a DeviceN array, once per object.
TEST(DeviceNRulesTest, DocumentWalkNamesTheOwningObject)
{
    // Nine colorants exceed 8 but not 32, and there is no attributes dictionary, so this space
    // fails the component and the colorant rule together.
    const std::string nine = "[/DeviceN " + colorant_names(9) + " /DeviceCMYK 9 0 R]";
    const pdf::Document document = load_objects({
        // A page with a direct resource dictionary holding a direct DeviceN space.
        {3, "<< /Type /Page /Resources << /ColorSpace << /CS0 " + nine + " >> >> >>"},
        // An indirect DeviceN space referred to from two places.
        {5, "<< /A 7 0 R /B [7 0 R] >>"},
        {7, "[/DeviceN [/Gold] /DeviceCMYK 9 0 R]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"},
    });
    work_ledger::WorkLedger work(defaults);
    ColorantAnswers answers(work);
    const auto findings = inspect_all_devicen_components(document, defaults, answers);
    ASSERT_TRUE(findings);
    // The nine-colorant array is direct, so the page object 3 that contains it is named. The array
    // in object 7 has a single colorant and cannot appear here.
    EXPECT_EQ(held(findings->components), (std::vector<RuleFailure>{
                                        {PdfObjectId{3, 0}, "an object uses a DeviceN colour space with 9 components"}}));
    EXPECT_TRUE(findings->components_pdfa2.held().empty());
    const std::string colorants = "a DeviceN colour space has a spot colour without a matching /Colorants entry";
    // Object 7 is named once, although object 5 refers to it twice, and object 5 is not named
    // because it only refers to the space.
    EXPECT_EQ(held(findings->colorants),
              (std::vector<RuleFailure>{{PdfObjectId{3, 0}, colorants}, {PdfObjectId{7, 0}, colorants}}));
}

// DeviceN arrays that share one long array of colorant names read it once for each /Colorants
// dictionary they are judged against, in content and in the walk over every object alike.
TEST(DeviceNRulesTest, ASharedArrayOfColorantNamesIsReadOncePerColorantsDictionary)
{
    constexpr std::size_t spaces = 2000;
    constexpr std::size_t names = 50'000;
    std::string shared = "[";
    for (std::size_t name = 0; name < names; ++name) {
        // Even positions hold /Cyan and odd ones /Gold, so the first spot colorant is the second
        // name in the array.
        shared += name % 2 == 0 ? " /Cyan" : " /Gold";
    }
    // Sharing works through the references: every space below points to the names in object 5, and
    // the spaces with attributes all point to object 6.
    Objects objects = {{5, shared + " ]"}, {6, "<< /Colorants << /Gold 1 >> >>"}};
    std::string dictionary = "<<";
    for (std::size_t space = 0; space < spaces; ++space) {
        // Every other space has the /Colorants that names every spot colorant.
        dictionary += fmt::format(" /CS{} [/DeviceN 5 0 R /DeviceCMYK 9 0 R{}]", space, space % 2 == 0 ? "" : " 6 0 R");
    }
    objects.emplace_back(3, dictionary + " >>");
    const pdf::Document document = load_objects(objects);
    const pdf::Dictionary spaces_dictionary = *object_of(document, 3).as_dictionary();

    work_ledger::WorkLedger work(defaults);
    ColorantAnswers answers(work);
    DeviceNFindings findings;
    std::size_t page = 0;
    for (const pdf::DictionaryEntry& entry : spaces_dictionary.entries()) {
        // A page number of its own gives each space a different description, so the findings stay
        // distinct and can be counted.
        const std::string context = fmt::format("page {}/cs", ++page);
        ASSERT_TRUE(check_content_devicen(document, *entry.value.as_array(), context, defaults, answers, findings));
    }
    // The 1000 even-numbered spaces have no /Colorants and fail; the 1000 odd-numbered ones find
    // /Gold in object 6 and pass.
    EXPECT_EQ(findings.colorants.held().size(), spaces / 2);
    // Without /Colorants the first spot colorant settles it; with them every name is read.
    EXPECT_EQ(work.counts().devicen_colorant_names_read, 2 + names);
    const auto walked = inspect_all_devicen_components(document, defaults, answers);
    ASSERT_TRUE(walked);
    // Every space lies in object 3, which the walk names once.
    EXPECT_EQ(held(walked->colorants),
              (std::vector<RuleFailure>{
                  {PdfObjectId{3, 0}, "a DeviceN colour space has a spot colour without a matching /Colorants entry"}}));
    // The walk is given the same `answers`, so it meets the same two questions again and the count
    // must not move.
    EXPECT_EQ(work.counts().devicen_colorant_names_read, 2 + names);
}

// A chain of 100,000 arrays is walked without recursion.
TEST(DeviceNRulesTest, LongChainDoesNotExhaustTheStack)
{
    constexpr std::uint32_t length = 100'000;
    Objects objects;
    objects.reserve(length + 1);
    // Objects 1 to 99,999 each hold an array with one reference to the next object, and object
    // 100,000 ends the chain with the DeviceN space.
    for (std::uint32_t number = 1; number < length; ++number) {
        objects.emplace_back(number, fmt::format("[{} 0 R]", number + 1));
    }
    objects.emplace_back(length, "[/DeviceN " + colorant_names(33) + " /DeviceCMYK null]");
    const pdf::Document document = load_objects(objects);

    // With the limits lifted, no depth limit can end the walk early, so it has to cope with the
    // full length of the chain.
    work_ledger::WorkLedger work(limits::SafetyLimits::unlimited());
    ColorantAnswers answers(work);
    const auto findings = inspect_all_devicen_components(document, limits::SafetyLimits::unlimited(), answers);
    ASSERT_TRUE(findings);
    // Only the last object is named. The arrays that lead to it are not owners of the space.
    EXPECT_EQ(held(findings->components_pdfa2),
              (std::vector<RuleFailure>{{PdfObjectId{length, 0}, "an object uses a DeviceN colour space with 33 components"}}));

    // The Separation walk from the head of the chain: too deep for the default limits, and no
    // crash when nothing limits it.
    content_support::ContentExecutionSummary summary;
    // Selecting object 1 makes the Separation check start at the head, with the whole chain ahead
    // of it.
    select(summary, object_of(document, 1), "page 1/cs");
    const auto limited = separation_findings(document, summary, defaults);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(error::ReferenceDepth{defaults.max_reference_depth}));
    const auto unlimited = separation_findings(document, summary, limits::SafetyLimits::unlimited());
    ASSERT_TRUE(unlimited);
    // The chain holds a DeviceN space and no Separation, so a completed walk has nothing to
    // compare.
    EXPECT_TRUE(unlimited->empty());
}

// Two Separation spaces of one colorant name, the first selected before the second: whether
// they agree.
TEST(SeparationConsistencyTest, EquivalenceOfAlternatesAndTintTransforms)
{
    const std::string data = "\x01\x02\x03\x04";
    const std::string compressed = test::flate_compress(data);
    std::string hex = "01020304";
    // White space is ignored by ASCIIHexDecode, so the padding changes the stored length but not
    // the four decoded bytes. This relies on the compressed form having at least the eight
    // characters of the digits; a shorter one would cut them off.
    hex.resize(compressed.size(), ' ');  // the same /Length as the compressed data
    struct Case {
        std::string name;
        std::string first_transform;
        std::string second_transform;
        std::string second_alternate = "/DeviceCMYK";
        bool consistent;
    };
    // /C1 is left out so that each case can add its own, or another key in its place.
    const std::string exponential = "/FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /N 1";
    const std::vector<Case> cases = {
        {"keys in another order", "<< " + exponential + " /C1 [0 0 0 1] >>",
         "<< /C1 [0 0 0 1] /N 1 /C0 [0 0 0 0] /Domain [0 1] /FunctionType 2 >>", "/DeviceCMYK", true},
        {"another /C1", "<< " + exponential + " /C1 [0 0 0 1] >>", "<< " + exponential + " /C1 [0 0 1 1] >>",
         "/DeviceCMYK", false},
        {"another key", "<< " + exponential + " /C1 [0 0 0 1] >>", "<< " + exponential + " /C2 [0 0 0 1] >>",
         "/DeviceCMYK", false},
        {"an integer against a real", "<< " + exponential + " /C1 [0 0 0 1] >>",
         "<< " + exponential + " /C1 [0 0 0 1.0] >>", "/DeviceCMYK", false},
        {"another alternate", "<< " + exponential + " /C1 [0 0 0 1] >>", "<< " + exponential + " /C1 [0 0 0 1] >>",
         "/DeviceRGB", false},
        {"one reference and the same object written out", "20 0 R", "<< " + exponential + " /C1 [0 0 0 1] >>",
         "/DeviceCMYK", true},
        {"same bytes through other filters, same /Length", "21 0 R", "22 0 R", "/DeviceCMYK", true},
        {"same bytes through other filters, other /Length", "21 0 R", "23 0 R", "/DeviceCMYK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Objects 20 to 23 are written for every case, though most cases refer to none of them.
        // Streams 21 and 22 differ in filter but agree in /Length and decoded bytes. Stream 23
        // holds the same bytes unfiltered, so its /Length is 4, and that difference alone makes
        // the pair disagree.
        test::PdfBuilder builder;
        builder.header()
            .object(1, 0, "[/Separation /Spot1 /DeviceCMYK " + c.first_transform + "]")
            .object(2, 0, "[/Separation /Spot1 " + c.second_alternate + " " + c.second_transform + "]")
            .object(20, 0, "<< " + exponential + " /C1 [0 0 0 1] >>")
            .stream(21, 0, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8", data,
                    test::PdfBuilder::StreamOptions{.flate = true, .length = std::nullopt})
            .stream(22, 0,
                    "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 "
                    "/Filter /ASCIIHexDecode",
                    hex)
            .stream(23, 0, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8", data)
            .xref_table("<< /Size 24 >>");
        const pdf::Document document = test::load_bytes(builder.build());
        content_support::ContentExecutionSummary summary;
        // The order matters: the first selected space becomes the standard for /Spot1, and the
        // second is judged against it.
        select(summary, object_of(document, 1), "page 1/cs");
        select(summary, object_of(document, 2), "page 2/cs");
        const auto failures = separation_findings(document, summary, defaults);
        ASSERT_TRUE(failures) << failures.error().message();
        const std::vector<RuleFailure> expected =
            c.consistent ? std::vector<RuleFailure>{} : std::vector<RuleFailure>{{std::nullopt, separation_failure}};
        EXPECT_EQ(failures->expanded(), expected);
    }
}

// A Separation whose tint transform cannot be decoded agrees with itself however it is reached;
// two distinct undecodable transforms disagree; a transform over the decode cap is an error.
TEST(SeparationConsistencyTest, UndecodableTintTransforms)
{
    // The data given with this dictionary is plain text, so the /FlateDecode filter cannot decode
    // it.
    const std::string corrupt = "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
                                "/Filter /FlateDecode";
    test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "[/Separation /Spot1 /DeviceGray 10 0 R]")
        .object(2, 0, "[/Separation /Spot1 /DeviceGray 10 0 R]")  // another array, the same stream
        .object(3, 0, "[/Separation /Spot1 /DeviceGray 11 0 R]")  // an equal but distinct stream
        .stream(10, 0, corrupt, "not flate data")
        .stream(11, 0, corrupt, "not flate data")
        .stream(12, 0, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", "0123456789")
        .stream(13, 0, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", "0123456789")
        .object(14, 0, "[/Separation /Spot2 /DeviceGray 12 0 R]")
        .object(15, 0, "[/Separation /Spot2 /DeviceGray 13 0 R]")
        .xref_table("<< /Size 16 >>");
    const pdf::Document document = test::load_bytes(builder.build());

    content_support::ContentExecutionSummary same;
    // Object 1 is selected twice on page 1 and once more on page 2, and object 2 is another array
    // with the same stream 10. Since the stream is the same object, agreement needs no decoded
    // bytes.
    select(same, object_of(document, 1), "page 1/cs", 2);
    select(same, object_of(document, 1), "page 2/cs");
    select(same, object_of(document, 2), "page 2/cs");
    const auto agreed = separation_findings(document, same, defaults);
    ASSERT_TRUE(agreed) << agreed.error().message();
    EXPECT_TRUE(agreed->empty());

    content_support::ContentExecutionSummary distinct;
    select(distinct, object_of(document, 1), "page 1/cs");
    // Stream 11 has the same dictionary and raw bytes as stream 10, but neither yields decoded
    // bytes to compare, so two different objects count as a disagreement and not as an error.
    select(distinct, object_of(document, 3), "page 1/cs");
    const auto disagreed = separation_findings(document, distinct, defaults);
    ASSERT_TRUE(disagreed) << disagreed.error().message();
    EXPECT_EQ(disagreed->expanded(), (std::vector<RuleFailure>{{std::nullopt, separation_failure}}));

    content_support::ContentExecutionSummary capped;
    select(capped, object_of(document, 14), "page 1/cs");
    select(capped, object_of(document, 15), "page 1/cs");
    auto small = defaults;
    // The ten bytes of streams 12 and 13 exceed a cap of 4. Going over the cap must fail the
    // inspection, unlike corrupt data, which only makes the transforms disagree.
    small.max_decoded_stream_size = 4;
    const auto over_cap = separation_findings(document, capped, small);
    ASSERT_FALSE(over_cap);
    EXPECT_EQ(over_cap.error(), PdfError(error::UnexpectedObject{"could not decode Separation stream"}));
    // Under the default cap the same two streams decode to equal bytes and agree, which shows that
    // the cap alone caused the error.
    EXPECT_TRUE(separation_findings(document, capped, defaults)->empty());
}

// Tint transforms are compared by the digests of their decoded bytes: each stream is decoded
// once, however many Separations are compared with it, every decoded byte is charged, and the
// validation's total bounds how many can be compared.
TEST(SeparationConsistencyTest, TintTransformsAreDecodedOnceAndCharged)
{
    constexpr std::size_t transforms = 6;
    constexpr std::size_t size = 4096;
    test::PdfBuilder builder;
    builder.header();
    for (std::size_t index = 0; index < transforms; ++index) {
        const auto number = static_cast<std::uint32_t>(index + 1);
        // Separation n uses stream 100 + n, so numbers 1 to 6 pair with streams 101 to 106.
        builder.object(number, 0, fmt::format("[/Separation /Spot1 /DeviceGray {} 0 R]", 100 + number));
        // Alike but for the last byte (so the dictionaries, /Length included, agree); the last
        // transform has the bytes of the first.
        std::string samples(size, '\x10');
        // The last bytes are 0, 1, 2, 3, 4 and 0 again, so a comparison that ignored the end of
        // the data would miss the differences.
        samples.back() = static_cast<char>(index + 1 == transforms ? 0 : index);
        builder.stream(100 + number, 0, "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4096] /BitsPerSample 8",
                       samples);
    }
    builder.xref_table(fmt::format("<< /Size {} >>", 100 + transforms + 1));
    const pdf::Document document = test::load_bytes(builder.build());
    content_support::ContentExecutionSummary summary;
    for (std::size_t index = 0; index < transforms; ++index) {
        select(summary, object_of(document, static_cast<std::uint32_t>(index + 1)), "page 1/cs");
    }

    // The ledger is made here and not by `separation_findings`, because its counters are read
    // afterwards.
    work_ledger::WorkLedger work(defaults);
    const auto failures = inspect_separation_consistency(document, summary, work);
    ASSERT_TRUE(failures) << failures.error().message();
    // The first transform is the standard and the sixth equals it, which leaves the four in
    // between as findings.
    EXPECT_EQ(failures->size(), transforms - 2);
    // Six streams of 4096 bytes make 24,576. Decoding the first one again for each of the five
    // comparisons would charge more.
    EXPECT_EQ(work.counts().decoded_other_bytes, transforms * size);

    auto tight = defaults;
    // The total leaves room for exactly three streams, 12,288 bytes, so the fourth is the one
    // refused.
    tight.max_total_decoded_content_size = 3 * size;
    work_ledger::WorkLedger bounded(tight);
    const auto refused = inspect_separation_consistency(document, summary, bounded);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PdfError(error::TotalDecodedStreamLimit{3 * size}));
    // The refused stream adds nothing to the count, which stays at the limit.
    EXPECT_EQ(bounded.counts().decoded_other_bytes, 3 * size);
}

// Every selection and every path to a disagreeing Separation counts once, however the objects
// are shared; a graph with 2^80 paths is walked once per object.
TEST(SeparationConsistencyTest, FindingsCountSelectionsAndPaths)
{
    Objects objects = {
        {1, "[/Separation /Spot1 /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]"},
        {2, "[/Separation /Spot1 /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]"},
        {3, "[/Indexed [2 0 R 2 0 R] 1 <00ff>]"},  // two paths to the disagreeing space
    };
    constexpr std::uint32_t levels = 80;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Level 0 is object 100 and refers twice to object 101, and so on up to object 179, which
        // refers twice to object 2. Each level doubles the number of paths, giving 2^80 at the
        // end.
        const std::uint32_t next = level + 1 < levels ? 101 + level : 2;
        objects.emplace_back(100 + level, fmt::format("[{0} 0 R {0} 0 R]", next));
    }
    const pdf::Document document = load_objects(objects);

    content_support::ContentExecutionSummary summary;
    // Object 1 must be selected first so that its transform is the standard and object 2 is the
    // one that disagrees.
    select(summary, object_of(document, 1), "page 1/cs");
    select(summary, object_of(document, 3), "page 1/cs", 3);
    select(summary, object_of(document, 2), "page 2/cs");
    const auto counted = separation_findings(document, summary, defaults);
    ASSERT_TRUE(counted) << counted.error().message();
    // Object 3 is selected three times with two paths each, which gives 6, and the direct
    // selection of object 2 adds 1, so 7 in all.
    EXPECT_EQ(counted->size(), 2u * 3u + 1u);
    // The seven findings are equal, so checking the first one below covers the rest.
    EXPECT_TRUE(counted->is_uniform());
    EXPECT_EQ(counted->front(), (RuleFailure{std::nullopt, separation_failure}));

    content_support::ContentExecutionSummary shared;
    select(shared, object_of(document, 1), "page 1/cs");
    select(shared, object_of(document, 100), "page 1/cs");
    const auto saturated = separation_findings(document, shared, defaults);
    ASSERT_TRUE(saturated) << saturated.error().message();
    // 2^80 does not fit in a `size_t`, so the count has to stop at the largest value and not wrap
    // round to a small number.
    EXPECT_EQ(saturated->size(), std::numeric_limits<std::size_t>::max());
}

// Colorant names are read as PDF text; a Separation of three elements is only walked through.
TEST(SeparationConsistencyTest, ShortSeparationsAreWalkedThrough)
{
    // The outer array of object 2 has three elements and is not itself compared. Its second
    // element is a full Separation of /Spot1 with /DeviceRGB, which disagrees with the /DeviceGray
    // of object 1.
    const pdf::Document document = load_objects({
        {1, "[/Separation /Spot1 /DeviceGray 9 0 R]"},
        {2, "[/Separation [/Separation /Spot1 /DeviceRGB 9 0 R] /DeviceGray]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
    });
    content_support::ContentExecutionSummary summary;
    select(summary, object_of(document, 1), "page 1/cs");
    select(summary, object_of(document, 2), "page 1/cs");
    const auto failures = separation_findings(document, summary, defaults);
    ASSERT_TRUE(failures);
    // Exactly one finding is expected: the inner space is reached and judged, while the short
    // outer array adds neither a finding nor an error.
    EXPECT_EQ(failures->expanded(), (std::vector<RuleFailure>{{std::nullopt, separation_failure}}));
}

}  // namespace
}  // namespace tessik::icc_based
