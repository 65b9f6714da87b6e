/*
 * Writes small JP2 files and raw codestreams byte by byte and compares the facts read from them,
 * or the checks that fail on those facts, with what each input should give. The builders stack:
 * integers go into boxes, and boxes into a header superbox and a file. Reading comes first, with
 * read_jpeg2000_facts, and failed_jpeg2000_checks then judges its result. Malformed input is aimed
 * at the reading step, and images from a real encoder go through both.
 */
#include <tessik/content/xobject_jpeg2000.hpp>

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessik::xobject {
namespace {

// Big-endian, as JPEG 2000 stores its integers; the casts drop bits above the low 16. u16(3) gives
// the bytes 00 03.
std::string u16(std::uint32_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }
std::string u32(std::uint32_t value) { return u16(value >> 16) + u16(value & 0xFFFF); }

std::string box(std::string_view type, std::string_view content)
{
    // A box length counts its own 8 bytes of length and type, so the 14 bytes of an ihdr give 22.
    return u32(static_cast<std::uint32_t>(8 + content.size())) + std::string(type) + std::string(content);
}

// An image header: height, width, NC, BPC, compression type and the two IP flags.
std::string ihdr(std::uint32_t channels, std::uint8_t bpc)
{
    // BPC holds the depth minus one, so 7 means 8 bits; 255 says the depth varies by component.
    // The braced list keeps the zero bytes, at which a plain literal would end.
    return box("ihdr", u32(8) + u32(8) + u16(channels) + std::string{static_cast<char>(bpc), 7, 0, 0});
}

std::string colr(std::uint8_t method, std::uint8_t approx, std::uint32_t space = 16)
{
    // The colour space is written whatever the method, so a test can show that it counts for
    // method 1 alone.
    return box("colr", std::string{static_cast<char>(method), 0, static_cast<char>(approx)} + u32(space));
}

std::string jp2(std::string_view header_boxes)
{
    // The codestream box has just the SOC and SIZ markers with no segment behind them, so the
    // facts must come from the header boxes.
    return box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + u32(0) + "jp2 ") + box("jp2h", header_boxes) +
           box("jp2c", "\xFF\x4F\xFF\x51");
}

// A raw codestream: SOC, then a SIZ segment with one Ssiz byte per depth (depth - 1).
std::string codestream(std::uint32_t components, const std::vector<std::uint8_t>& ssiz)
{
    // Rsiz, eight 32-bit sizes and offsets, then Csiz: 36 bytes. Csiz comes from `components`, not
    // from the number of depths, so the two can be made to disagree.
    std::string content = u16(0) + u32(8) + u32(8) + u32(0) + u32(0) + u32(8) + u32(8) + u32(0) + u32(0) + u16(components);
    for (const std::uint8_t byte : ssiz) {
        content += std::string{static_cast<char>(byte), 1, 1};
    }
    // Lsiz counts its own two bytes but not the marker: three components give 36 + 9 + 2 = 47. The
    // FF of the next marker sits where a fourth Ssiz would be, so reading past the segment would
    // yield a different depth and fail check 4.
    return std::string("\xFF\x4F\xFF\x51", 4) + u16(static_cast<std::uint32_t>(content.size() + 2)) + content +
           std::string("\xFF\x52", 2);
}

using Failed = std::vector<std::pair<std::size_t, std::string>>;

TEST(Jpeg2000Test, ChecksOfJp2AndCodestreamFacts)
{
    // 0x80 | 38 is the sign bit over a depth field of 38, which means 39 bits, one more than the
    // format allows.
    const struct {
        const char* name;
        std::string bytes;
        Failed failed;
    } cases[] = {
        {"rgb, one colr", jp2(ihdr(3, 7) + colr(1, 0)), {}},
        {"two channels", jp2(ihdr(2, 7) + colr(1, 0)), {{0, "has 2 colour channels"}}},
        {"two colr, no APPROX 1", jp2(ihdr(3, 7) + colr(1, 0) + colr(2, 0)),
         {{1, "has an invalid number of APPROX=1 colour specifications"}}},
        {"two colr, one APPROX 1", jp2(ihdr(3, 7) + colr(1, 1) + colr(2, 0)), {}},
        {"two colr, both APPROX 1", jp2(ihdr(3, 7) + colr(1, 1) + colr(2, 1)),
         {{1, "has an invalid number of APPROX=1 colour specifications"}}},
        {"method 4", jp2(ihdr(3, 7) + colr(4, 0)), {{2, "has an invalid JPEG2000 colour method"}}},
        {"methods 0 and 5 reported once", jp2(ihdr(3, 7) + colr(0, 1) + colr(5, 0)),
         {{2, "has an invalid JPEG2000 colour method"}}},
        {"CIEJab", jp2(ihdr(3, 7) + colr(1, 0, 19)), {{3, "uses enumerated colour space 19 (CIEJab)"}}},
        {"CIEJab only counts for method 1", jp2(ihdr(3, 7) + colr(2, 0, 19)), {}},
        {"last method-1 space counts", jp2(ihdr(3, 7) + colr(1, 1, 19) + colr(1, 0, 16)), {}},
        {"depth per component varies", jp2(ihdr(3, 255) + colr(1, 0)),
         {{4, "has an invalid or inconsistent bit depth"}}},
        {"raw codestream 8/8/16", codestream(3, {7, 7, 15}), {{4, "has an invalid or inconsistent bit depth"}}},
        {"raw codestream 8/8/8", codestream(3, {7, 7, 7}), {}},
        {"raw codestream of two components", codestream(2, {7, 7}), {{0, "has 2 colour channels"}}},
        {"raw codestream, signed 39 bits", codestream(1, {0x80 | 38}), {{4, "has an invalid or inconsistent bit depth"}}},
        {"Ssiz bytes past the segment are not read", codestream(4, {7, 7, 7}), {}},
        {"nothing readable", "not a JPEG 2000 file", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failed_jpeg2000_checks(read_jpeg2000_facts(c.bytes)), c.failed) << c.name;
    }
}

TEST(Jpeg2000Test, Jp2FactsAsRead)
{
    // The ihdr gives one depth for all components, and the second colr, of method 2, holds 16
    // without replacing the 19.
    const Jpeg2000Facts facts = read_jpeg2000_facts(jp2(ihdr(3, 7) + colr(1, 1, 19) + colr(2, 0)));
    EXPECT_EQ(facts.channels, 3u);
    EXPECT_EQ(facts.depths, (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(facts.methods, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(facts.approx_one, 1u);
    EXPECT_EQ(facts.enum_cs, 19u);
}

TEST(Jpeg2000Test, MalformedBoxesStopTheWalkWithTheFactsReadSoFar)
{
    const std::string good = ihdr(2, 7);
    // The two channels of `good` show whether its ihdr was reached. The short ihdr is filled with
    // ones, so reading its channel count anyway would give 257, not nothing.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::uint32_t> channels;
    } cases[] = {
        {"box runs past the end", box("jp2h", good) + u32(100) + "colr", 2},
        {"length 1 (64-bit length) ends the walk", u32(1) + "jp2h" + good, std::nullopt},
        {"length 0 (to the end) ends the walk", u32(0) + "jp2h" + good, std::nullopt},
        {"short ihdr is passed over", box("jp2h", box("ihdr", std::string(10, '\1'))), std::nullopt},
        {"truncated header", good.substr(0, 7), std::nullopt},
        {"ihdr outside jp2h is read too", good, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_jpeg2000_facts(c.bytes).channels, c.channels) << c.name;
    }
    // A SIZ segment longer than the data, or too short to hold Csiz, gives nothing.
    const std::string raw = codestream(3, {7, 7, 7});
    EXPECT_FALSE(parse_j2k_siz(raw.substr(0, 20)).has_value());
    // The length of 16 is fully backed by data, yet Csiz would end 38 bytes into the segment. The
    // count of 6 keeps the zero byte in the literal.
    EXPECT_FALSE(parse_j2k_siz(std::string("\xFF\x4F\xFF\x51\x00\x10", 6) + std::string(14, '\0')).has_value());
}

// Superboxes nested to the size of the data must not drive the walk (or the stack) deeper than a
// fixed bound; the boxes of a real file, one level down, are read in full.
TEST(Jpeg2000Test, DeeplyNestedSuperboxesAreWalkedToAFixedDepth)
{
    constexpr std::uint32_t levels = 200000;
    const std::string innermost = ihdr(2, 7);
    std::string nested;
    nested.reserve(levels * 8 + innermost.size());
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Written from the outside in, each length covering the headers still to come and the
        // ihdr: 1,600,022 for the first, 30 for the last. Wrapping with box() would copy the
        // growing string at each level.
        nested += u32(static_cast<std::uint32_t>((levels - level) * 8 + innermost.size()));
        nested += level % 2 == 0 ? "jp2h" : "jp2c";
    }
    nested += innermost;
    const Jpeg2000Facts facts = read_jpeg2000_facts(nested);
    EXPECT_FALSE(facts.channels.has_value());
    EXPECT_EQ(read_jpeg2000_facts(box("jp2h", box("jp2h", ihdr(2, 7)))).channels, 2u);
}

TEST(Jpeg2000Test, RealImagesWrittenByAnEncoder)
{
    const Jpeg2000Facts boxes = read_jpeg2000_facts(test::read_fixture("jpeg2000/rgb8.jp2"));
    EXPECT_EQ(boxes.channels, 3u);
    EXPECT_EQ(boxes.depths, (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(boxes.methods, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(boxes.enum_cs, 16u);  // sRGB
    EXPECT_TRUE(failed_jpeg2000_checks(boxes).empty());

    const Jpeg2000Facts raw = read_jpeg2000_facts(test::read_fixture("jpeg2000/rgb8.j2k"));
    EXPECT_EQ(raw.channels, 3u);
    EXPECT_EQ(raw.depths, (std::vector<std::uint32_t>{8, 8, 8}));
    EXPECT_TRUE(failed_jpeg2000_checks(raw).empty());
}

}  // namespace
}  // namespace tessik::xobject
