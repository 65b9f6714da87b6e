/*
 * Builds small in-memory PDF documents whose object 1 is a font dictionary, runs parse_cid_widths
 * on it and checks the width found for single CIDs. Most tests go through widths_of, which expects
 * the parse to succeed; the reference cycle test calls the parser itself because it expects an
 * error. A malformed /W is not an error: the groups before the bad one stay, truncated() turns
 * true, and CIDs outside those groups have no width, not even the /DW one.
 */
#include <tessik/fonts/cid_widths.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "font_documents.hpp"

namespace tessik::font_embedding {
namespace {

using font_test::default_limits;
using font_test::dictionary;
using font_test::load;

// A CIDFont (object 1) with the given /W and /DW texts (empty: left out) and other objects.
CidWidths widths_of(std::string_view w, std::string_view dw,
                    std::vector<std::pair<std::uint32_t, std::string>> others = {})
{
    std::string font = "<< /Type /Font /Subtype /CIDFontType2";
    if (!w.empty()) {
        font += fmt::format(" /W {}", w);
    }
    if (!dw.empty()) {
        font += fmt::format(" /DW {}", dw);
    }
    // The font takes object number 1, so callers must number their other objects differently.
    others.emplace_back(1, font + " >>");
    const auto document = load(others);
    // Each call has its own ledger, so work charged for one case doesn't count against the next.
    work_ledger::WorkLedger work(default_limits);
    auto widths = parse_cid_widths(document, dictionary(document, 1), work);
    EXPECT_TRUE(widths.has_value()) << w;
    // EXPECT_TRUE doesn't stop the test, so a failed parse goes on with an empty CidWidths instead
    // of reading a missing value.
    return widths.value_or(CidWidths{});
}

struct WidthCase {
    std::string_view w;
    std::string_view dw;
    bool truncated;
    std::vector<std::pair<std::uint16_t, std::optional<double>>> widths;  // CID, expected width
};

TEST(CidWidthsTest, ReadsTheFormsOfW)
{
    // Some CIDs are picked to catch wrapping at 16 bits: 70000 - 65536 = 4464 must get no width,
    // nor may the second element of the array at 65535 land on CID 0. An element that is no number
    // still takes its place: in [500 /x] from CID 1, CID 2 has no width while CID 3 falls back to
    // /DW.
    const WidthCase cases[] = {
        {"[1 [500 600] 10 20 700]", "300", false,
         {{0, 300}, {1, 500}, {2, 600}, {3, 300}, {10, 700}, {20, 700}, {21, 300}, {65535, 300}}},
        {"[1 [500 /x]]", "300", false, {{1, 500}, {2, std::nullopt}, {3, 300}}},
        {"[1 2]", "300", true, {{1, std::nullopt}, {2, std::nullopt}, {5, std::nullopt}}},
        {"[1 [500] 5]", "300", true, {{1, 500}, {2, std::nullopt}}},
        {"[1 [500] 2 3 /x 9 [1]]", "300", true, {{1, 500}, {2, std::nullopt}, {9, std::nullopt}}},
        {"[70000 [1]]", "300", true, {{0, std::nullopt}, {4464, std::nullopt}}},
        {"[-1 [1]]", "", true, {{0, std::nullopt}}},
        {"[1.0 [1]]", "", true, {{1, std::nullopt}}},
        {"[5 70000 9]", "", true, {{5, std::nullopt}}},
        {"[5 (x) 9]", "", true, {{5, std::nullopt}}},
        {"[1 [500]]", "", false, {{1, 500}, {2, std::nullopt}}},  // no /DW: no width is assumed
        {"[10 5 100]", "300", false, {{5, 300}, {10, 300}}},     // a range written backwards covers nothing
        {"[1 []]", "300", false, {{1, 300}}},
        {"[5 10 100 1 [1 2 3 4 5 6 7 8 9]]", "", false, {{4, 4}, {5, 100}, {9, 100}}},  // first match wins
        {"[65535 [1 2 3]]", "", false, {{65535, 1}, {0, std::nullopt}}},
        {"[0 [250.5 7 0 R] 3 3 8 0 R]", "", false, {{0, 250.5}, {1, 42}, {3, 0.25}}},
        {"7 0 R", "300", false, {{0, 300}}},  // /W that is not an array has no groups
        {"9 0 R", "1.1", false, {{0, static_cast<double>(1.1f)}, {1, 11}}},
        {"[]", "/x", false, {{0, std::nullopt}}},
    };
    for (const WidthCase& c : cases) {
        // Objects 7, 8 and 9 exist in every case, for the rows that refer to them as numbers or as
        // the whole /W.
        const CidWidths widths = widths_of(c.w, c.dw, {{7, "42"}, {8, "0.25"}, {9, "[1 1 11]"}});
        EXPECT_EQ(widths.truncated(), c.truncated) << c.w;
        for (const auto& [cid, width] : c.widths) {
            EXPECT_EQ(widths.width_for(cid), width) << c.w << " CID " << cid;
        }
    }
}

TEST(CidWidthsTest, KeepsGroupsInOrder)
{
    const CidWidths widths = widths_of("[1 [500 600] 10 20 700 3 [7]]", "");
    ASSERT_EQ(widths.groups().size(), 3u);
    const auto* singles = std::get_if<WGroup::Singles>(&widths.groups()[0].value);
    ASSERT_NE(singles, nullptr);
    EXPECT_EQ(singles->first, 1);
    // The list is held through a pointer, so it is dereferenced to compare the widths themselves.
    EXPECT_EQ(*singles->widths, (WidthList{500.0, 600.0}));
    const auto* range = std::get_if<WGroup::Range>(&widths.groups()[1].value);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(std::tie(range->first, range->last, range->width), std::make_tuple(10, 20, 700.0));
    EXPECT_EQ(widths.default_width(), std::nullopt);
}

TEST(CidWidthsTest, StopsAfterTheFirst65536ElementsOfAnInnerArray)
{
    std::string long_array = "[";
    // One element more than the 65,536 that are kept.
    for (int i = 0; i < 65537; ++i) {
        long_array += "1 ";
    }
    long_array += "]";
    const CidWidths widths = widths_of("[0 5 0 R 0 [9]]", "300", {{5, long_array}});
    EXPECT_TRUE(widths.truncated());
    // The cut also ends the reading of /W: the group "0 [9]" after it is not recorded.
    ASSERT_EQ(widths.groups().size(), 1u);
    EXPECT_EQ(std::get<WGroup::Singles>(widths.groups()[0].value).widths->size(), 65536u);
    EXPECT_EQ(widths.width_for(65535), 1.0);
}

// A hostile /W names one 65,536-element array in every group: a few bytes of the file per group
// must not cost a list of 65,536 widths per group, nor a scan of every group per lookup.
TEST(CidWidthsTest, ReadsARepeatedInnerArrayOnce)
{
    std::string full_array = "[";
    for (int i = 0; i < 65536; ++i) {
        full_array += "2 ";
    }
    full_array += "]";
    std::string w = "[0 [1] ";
    constexpr int repeats = 50000;
    for (int i = 0; i < repeats; ++i) {
        // Each round adds two groups, the shared array from CID 1 and a range over the same CIDs.
        // The range's width 3 must never show, as the array comes first.
        w += "1 5 0 R 1 65535 3 ";
    }
    w += "]";
    const CidWidths widths = widths_of(w, "", {{5, full_array}});
    EXPECT_FALSE(widths.truncated());
    ASSERT_EQ(widths.groups().size(), 1u + 2u * repeats);
    const auto& first = std::get<WGroup::Singles>(widths.groups()[1].value);
    // Group 0 is "0 [1]", so the arrays sit at the odd indexes 1, 3, ..., 99999.
    const auto& last = std::get<WGroup::Singles>(widths.groups()[2 * repeats - 1].value);
    // Comparing addresses, not contents, proves that the groups share one list.
    EXPECT_EQ(first.widths.get(), last.widths.get());
    EXPECT_EQ(widths.width_for(0), 1.0);
    EXPECT_EQ(widths.width_for(1), 2.0);
    EXPECT_EQ(widths.width_for(65535), 2.0);
}

TEST(CidWidthsTest, PassesReferenceCyclesOn)
{
    // Objects 5 and 6 refer to each other, so the inner array never resolves.
    const auto document = load({{1, "<< /W [1 5 0 R] >>"}, {5, "6 0 R"}, {6, "5 0 R"}});
    work_ledger::WorkLedger work(default_limits);
    const auto widths = parse_cid_widths(document, dictionary(document, 1), work);
    ASSERT_FALSE(widths);
    EXPECT_TRUE(widths.error().is<error::ReferenceDepth>());
}

}  // namespace
}  // namespace tessik::font_embedding
