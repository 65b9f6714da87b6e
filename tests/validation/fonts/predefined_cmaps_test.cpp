/*
 * Checks the built-in predefined CMap texts, and the readers that pull facts out of them, against
 * a table of expected collections. The table is expanded into one expected CIDSystemInfo per CMap
 * name, while the writing mode and the usecmap base are derived from the name itself, with a short
 * list of exceptions. Further tests follow the base chains to their ends, probe lookup with
 * near-miss names, count the names accepted for PDF/A-2 and PDF/A-3, and parse the texts through a
 * shared cache. The last test leaves the built-in texts and resolves /UseCMap entries in a small
 * PDF built in memory.
 */
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/predefined_cmaps.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_builder.hpp"

namespace tessik::predefined_cmaps {
namespace {

using font_embedding::CidSystemInfo;

// One row stands for the CMaps that share an Ordering and a Supplement. The Registry has no field
// because expected_system_infos writes "Adobe" for every row.
struct Collection {
    std::string_view ordering;
    std::int64_t supplement;
    std::string_view names;  // separated by spaces
};

// Every built-in CMap with the Ordering and Supplement its /CIDSystemInfo must declare.
constexpr Collection collections[] = {
    {"Japan1", 0, "Adobe-Japan1-0"},
    {"Japan1", 1, "83pv-RKSJ-H 90pv-RKSJ-H 90pv-RKSJ-V Add-RKSJ-H Add-RKSJ-V Adobe-Japan1-1 EUC-H EUC-V H V"},
    {"Japan1", 2, "90ms-RKSJ-H 90ms-RKSJ-V 90msp-RKSJ-H 90msp-RKSJ-V Adobe-Japan1-2 Ext-RKSJ-H Ext-RKSJ-V"},
    {"Japan1", 3, "Adobe-Japan1-3"},
    {"Japan1", 4, "Adobe-Japan1-4 UniJIS-UCS2-H UniJIS-UCS2-HW-H UniJIS-UCS2-HW-V UniJIS-UCS2-V"},
    {"Japan1", 5, "Adobe-Japan1-5"},
    {"Japan1", 6, "Adobe-Japan1-6"},
    {"Japan1", 7, "Adobe-Japan1-7 UniJIS-UTF16-H UniJIS-UTF16-V"},
    {"Adobe_Japan1_UCS2", 7, "Adobe-Japan1-UCS2"},
    {"Japan2", 0, "Adobe-Japan2-0"},
    {"GB1", 0, "Adobe-GB1-0 GB-EUC-H GB-EUC-V GB-H GB-V GBpc-EUC-H GBpc-EUC-V"},
    {"GB1", 1, "Adobe-GB1-1 GBT-EUC-H GBT-EUC-V GBT-H GBT-V GBTpc-EUC-H GBTpc-EUC-V"},
    {"GB1", 2, "Adobe-GB1-2 GBK-EUC-H GBK-EUC-V GBKp-EUC-H GBKp-EUC-V"},
    {"GB1", 3, "Adobe-GB1-3"},
    {"GB1", 4, "Adobe-GB1-4 UniGB-UCS2-H UniGB-UCS2-V"},
    {"GB1", 5, "Adobe-GB1-5"},
    {"Adobe_GB1_UCS2", 5, "Adobe-GB1-UCS2"},
    {"GB1", 6, "Adobe-GB1-6 GBK2K-H GBK2K-V UniGB-UTF16-H UniGB-UTF16-V UniGB-UTF32-H UniGB-UTF32-V UniGB-UTF8-H "
               "UniGB-UTF8-V"},
    {"CNS1", 0, "Adobe-CNS1-0 B5pc-H B5pc-V CNS-EUC-H CNS-EUC-V ETen-B5-H ETen-B5-V ETenms-B5-H ETenms-B5-V"},
    {"CNS1", 1, "Adobe-CNS1-1"},
    {"CNS1", 2, "Adobe-CNS1-2"},
    {"CNS1", 3, "Adobe-CNS1-3 UniCNS-UCS2-H UniCNS-UCS2-V"},
    {"CNS1", 4, "Adobe-CNS1-4"},
    {"CNS1", 5, "Adobe-CNS1-5"},
    {"CNS1", 6, "Adobe-CNS1-6 HKscs-B5-H HKscs-B5-V"},
    {"CNS1", 7, "Adobe-CNS1-7 UniCNS-UTF16-H UniCNS-UTF16-V"},
    {"Adobe_CNS1_UCS2", 7, "Adobe-CNS1-UCS2"},
    {"Korea1", 0, "Adobe-Korea1-0 KSC-EUC-H KSC-EUC-V KSCpc-EUC-H KSCpc-EUC-V"},
    {"Korea1", 1, "Adobe-Korea1-1 KSCms-UHC-H KSCms-UHC-HW-H KSCms-UHC-HW-V KSCms-UHC-V UniKS-UCS2-H UniKS-UCS2-V "
                  "UniKS-UTF16-H UniKS-UTF16-V"},
    {"Korea1", 2, "Adobe-Korea1-2"},
    {"Adobe_Korea1_UCS2", 2, "Adobe-Korea1-UCS2"},
    {"KR", 0, "Adobe-KR-0"},
    {"KR", 1, "Adobe-KR-1"},
    {"KR", 2, "Adobe-KR-2"},
    {"KR", 3, "Adobe-KR-3"},
    {"KR", 4, "Adobe-KR-4"},
    {"KR", 5, "Adobe-KR-5"},
    {"KR", 6, "Adobe-KR-6"},
    {"KR", 7, "Adobe-KR-7"},
    {"KR", 8, "Adobe-KR-8"},
    {"KR", 9, "Adobe-KR-9 UniAKR-UTF16-H"},
    {"Adobe_KR_UCS2", 9, "Adobe-KR-UCS2"},
    {"Identity", 0, "Identity-H Identity-V"},
};

// Splits each row's names at whitespace and gives each its own entry. A name listed in two rows
// would silently keep the values of the later one.
std::map<std::string, CidSystemInfo> expected_system_infos()
{
    std::map<std::string, CidSystemInfo> expected;
    for (const auto& collection : collections) {
        std::istringstream names{std::string(collection.names)};
        std::string name;
        while (names >> name) {
            expected[name] = CidSystemInfo{"Adobe", std::string(collection.ordering), collection.supplement};
        }
    }
    return expected;
}

// "V" has to be tested by itself because it has no hyphen: with the suffix test alone, the
// vertical count below would come to 36 instead of 37.
bool is_vertical(std::string_view name) { return name == "V" || name.ends_with("-V"); }

// The base each text must name through usecmap, or none.
std::optional<std::string> expected_base(std::string_view name)
{
    // These names break the suffix rule below. By that rule UniJIS-UCS2-HW-V would have the base
    // UniJIS-UCS2-HW-H, yet both HW texts build on UniJIS-UCS2-H. The transparent comparator
    // std::less<> lets find take a string_view without making a string.
    static const std::map<std::string, std::optional<std::string>, std::less<>> exceptions{
        {"CNS-EUC-V", std::nullopt},
        {"UniJIS-UCS2-HW-V", "UniJIS-UCS2-H"},
        {"ETenms-B5-H", "ETen-B5-H"},
        {"UniJIS-UCS2-HW-H", "UniJIS-UCS2-H"},
    };
    if (const auto found = exceptions.find(name); found != exceptions.end()) {
        return found->second;
    }
    if (is_vertical(name)) {
        // Swaps the final V for an H, so "EUC-V" gives "EUC-H", and "V", left with nothing before
        // the H, gives "H".
        return std::string(name.substr(0, name.size() - 1)) + "H";
    }
    return std::nullopt;
}

TEST(PredefinedCmapsTest, EveryTextDeclaresItsCollectionWritingModeAndBase)
{
    const auto expected = expected_system_infos();
    ASSERT_EQ(expected.size(), 118U);
    // The loop below walks the table, not names(), so a built-in text that the table lacks shows
    // up only through this count.
    ASSERT_EQ(names().size(), 118U);
    std::size_t vertical = 0;
    for (const auto& [name, system_info] : expected) {
        const auto text = get(name);
        ASSERT_TRUE(text.has_value()) << name;
        EXPECT_TRUE(text->starts_with("%!PS-Adobe-3.0 Resource-CMap")) << name;
        EXPECT_TRUE(text->ends_with("%%EOF\n")) << name;
        EXPECT_EQ(font_embedding::cmap_bytes_system_info(*text), system_info) << name;
        EXPECT_EQ(font_embedding::cmap_content_wmode(*text), is_vertical(name) ? 1 : 0) << name;
        const auto base = font_embedding::cmap_usecmap_name(*text);
        // The base is copied into an owned string so that both sides have the same optional type;
        // a text without usecmap compares equal to an expected nullopt.
        EXPECT_EQ(base ? std::optional<std::string>(*base) : std::nullopt, expected_base(name)) << name;
        vertical += is_vertical(name) ? 1 : 0;
    }
    EXPECT_EQ(vertical, 37U);
}

TEST(PredefinedCmapsTest, BaseChainsAreShortAndAcyclic)
{
    // The memo of parsed built-in CMaps relies on this: a base then parses the same whichever
    // chain reaches it.
    for (const auto name : names()) {
        // Starting with the text's own name makes a text that names itself fail at its first link.
        std::set<std::string> seen{std::string(name)};
        auto current = get(name);
        std::size_t links = 0;
        while (const auto base = font_embedding::cmap_usecmap_name(*current)) {
            // A repeated name ends the test here, which also keeps the while loop from running
            // forever on a cycle.
            ASSERT_TRUE(seen.emplace(*base).second) << name;
            ++links;
            current = get(*base);
            ASSERT_TRUE(current.has_value()) << *base;
        }
        // Two links are really reached: ETenms-B5-V leads to ETenms-B5-H, which leads to
        // ETen-B5-H, which has no base.
        EXPECT_LE(links, 2U) << name;
    }
}

TEST(PredefinedCmapsTest, LookupIsExact)
{
    EXPECT_TRUE(get("90pv-RKSJ-V").has_value());
    EXPECT_TRUE(get("H").has_value());
    // Case, a leading slash and surrounding spaces all count, and a stem such as "Identity" does
    // not find Identity-H.
    for (const auto name : {"h", "Identity", "/H", " H", "H ", "UniJIS-UTF32-H", ""}) {
        EXPECT_FALSE(get(name).has_value()) << name;
    }
    // Guards against a lookup that finds both one-letter names but returns the same text for them.
    EXPECT_NE(get("H"), get("V"));
    EXPECT_TRUE(std::ranges::is_sorted(names()));
}

TEST(PredefinedCmapsTest, AcceptedNamesAreTheTableOf61)
{
    using font_embedding::is_pdfa_2_3_predefined_cmap;
    // Only built-in names are counted, so if one of the 61 accepted names had no built-in text,
    // the total would drop to 60.
    std::size_t accepted = 0;
    for (const auto name : names()) {
        accepted += is_pdfa_2_3_predefined_cmap(name) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 61U);  // every accepted name is built in
    // This name and the next three are in the table above, which shows that being built in is not
    // enough to be accepted.
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("90pv-RKSJ-V"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("KSCpc-EUC-V"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("GBT-H"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("Adobe-Japan1-6"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("UniJIS-UTF32-H"));
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap("identity-h"));
    EXPECT_TRUE(is_pdfa_2_3_predefined_cmap("UniJIS-UCS2-HW-V"));
    EXPECT_TRUE(is_pdfa_2_3_predefined_cmap("Identity-V"));
}

TEST(PredefinedCmapsTest, EveryTextParsesWithItsBases)
{
    // One cache serves the whole loop, so texts are also parsed when a base may already be there
    // from an earlier one, as EUC-H may be for EUC-V.
    font_embedding::PredefinedCmapCache cache;
    for (const auto name : names()) {
        EXPECT_TRUE(font_embedding::parse_cmap_with_predefined_bases(*get(name), &cache).has_value()) << name;
    }
}

TEST(ResolvedCmapReferenceNameTest, NamesAndTheCMapNameOfWhatUseCMapLeadsTo)
{
    // Each even case varies what /UseCMap holds: a direct name, a reference to a stream, a
    // dictionary in place, a missing object, or a reference that never ends.
    test::PdfBuilder builder;
    builder.header();
    builder.object(1, 0, "<< /UseCMap /UniKS-UCS2-H >>");
    builder.object(2, 0, "<< /UseCMap 3 0 R >>");
    builder.stream(3, 0, "/CMapName /Foo", "");
    builder.object(4, 0, "<< /UseCMap << /CMapName 5 >> >>");
    builder.object(5, 0, "<< /UseCMap 9 0 R >>");
    builder.object(6, 0, "<< /UseCMap 7 0 R >>");
    // Object 7 is only a reference to itself, so following object 6 never arrives at a value.
    builder.object(7, 0, "7 0 R");
    builder.object(8, 0, "<< /Other /X >>");
    // Size 10 leaves number 9 within the table's range although no object 9 is written.
    builder.xref_table("<< /Size 10 >>");
    const auto document =
        pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{});
    ASSERT_TRUE(document.has_value());
    const auto limits = limits::SafetyLimits::defaults();
    const auto reference_name = [&](std::uint32_t number) {
        // The results are dereferenced unchecked, so the number must belong to an object that is a
        // dictionary; 7 and 9 would not do.
        const auto dictionary = document->find(pdf::ObjectId{number, 0})->as_dictionary();
        return font_embedding::resolved_cmap_reference_name(*document, *dictionary, limits);
    };
    using Result = PdfResult<std::optional<std::string_view>>;
    EXPECT_EQ(reference_name(1), Result(std::string_view("UniKS-UCS2-H")));
    EXPECT_EQ(reference_name(2), Result(std::string_view("Foo")));
    EXPECT_EQ(reference_name(4), Result(std::nullopt));  // /CMapName not a name
    EXPECT_EQ(reference_name(5), Result(std::nullopt));  // missing object
    EXPECT_EQ(reference_name(8), Result(std::nullopt));
    // Unlike a missing object, an endless reference is an error, and it carries the depth limit,
    // so the expected value is taken from the same limits that were passed in.
    EXPECT_EQ(reference_name(6), Result(std::unexpected(PdfError(error::ReferenceDepth{limits.max_reference_depth}))));
}

}  // namespace
}  // namespace tessik::predefined_cmaps
