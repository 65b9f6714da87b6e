#include <tessik/pdf/filters.hpp>

#include "filter_encoders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace tessik::pdf {
namespace {

using test::flate_encode;
using test::lzw_encode;

constexpr std::size_t no_cap = std::numeric_limits<std::size_t>::max();

std::expected<std::string, Error> decode(std::vector<FilterStep> steps, std::string_view data,
                                         std::size_t cap = no_cap)
{
    std::string out = "stale";
    auto result = decode_filters(steps, data, cap, out);
    if (!result) {
        return std::unexpected(result.error());
    }
    return out;
}

std::expected<std::string, Error> decode_one(std::string_view filter, std::string_view data,
                                             FilterParams params = {}, std::size_t cap = no_cap)
{
    return decode({FilterStep{filter, params}}, data, cap);
}

// Bytes that compress but are not trivial: every predictor row type sees varied neighbours.
std::string sample_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245 + 12345;
        bytes[i] = static_cast<char>((i / 7) % 5 == 0 ? (state >> 16) : (i % 251));
    }
    return bytes;
}

FilterParams png_params(int colors, int bits, int columns)
{
    return FilterParams{.predictor = 12, .colors = colors, .bits_per_component = bits, .columns = columns};
}

// --- FlateDecode --------------------------------------------------------------------------------

TEST(FlateDecodeTest, EndsAtTheEndMarkerOrWhereTheDataStops)
{
    const std::string original = sample_bytes(100000);
    const std::string encoded = flate_encode(original);

    EXPECT_EQ(decode_one("FlateDecode", encoded), original);
    EXPECT_EQ(decode_one("Fl", encoded), original);
    EXPECT_EQ(decode_one("FlateDecode", encoded + "trailing junk after the end marker"), original);
    // Without the Adler-32 check value every byte is there.
    EXPECT_EQ(decode_one("FlateDecode", encoded.substr(0, encoded.size() - 4)), original);
    EXPECT_EQ(decode_one("FlateDecode", ""), "");
    EXPECT_EQ(decode_one("FlateDecode", encoded.substr(0, 1)), "");

    // Cut in the middle: a true prefix of the original, neither empty nor complete.
    auto half = decode_one("FlateDecode", encoded.substr(0, encoded.size() / 2));
    ASSERT_TRUE(half.has_value());
    EXPECT_GT(half->size(), 0U);
    EXPECT_LT(half->size(), original.size());
    EXPECT_EQ(*half, original.substr(0, half->size()));
}

TEST(FlateDecodeTest, CorruptDataFails)
{
    const std::string encoded = flate_encode(sample_bytes(5000));
    std::string bad_check = encoded;
    bad_check.back() = static_cast<char>(bad_check.back() ^ 0x55);
    std::string bad_block = encoded;
    bad_block[2] = static_cast<char>(0xFF);  // reserved block type 3

    for (const std::string& data : {std::string("not zlib data"), bad_check, bad_block}) {
        auto result = decode_one("FlateDecode", data);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
        EXPECT_TRUE(result.error().message.starts_with("corrupt Flate data")) << result.error().message;
    }
}

// --- Predictors ---------------------------------------------------------------------------------

TEST(PredictorTest, PngRowTypesDecodeForEveryLayout)
{
    struct Layout {
        int colors, bits, columns;
    };
    for (const Layout layout : {Layout{1, 8, 5}, Layout{3, 8, 17}, Layout{4, 16, 9}, Layout{1, 1, 13},
                                Layout{2, 4, 7}}) {
        const std::size_t row = (std::size_t(layout.colors) * layout.bits * layout.columns + 7) / 8;
        const std::size_t pixel = std::max<std::size_t>(1, std::size_t(layout.colors) * layout.bits / 8);
        const std::string original = sample_bytes(row * 20);
        for (unsigned char type = 0; type <= 4; ++type) {
            const std::string predicted = test::png_predict(original, row, pixel, type);
            EXPECT_EQ(decode_one("FlateDecode", flate_encode(predicted),
                                 png_params(layout.colors, layout.bits, layout.columns)),
                      original)
                << "colors " << layout.colors << " bits " << layout.bits << " type " << int(type);
        }
    }
}

TEST(PredictorTest, PngRowsMayMixTypesAndEndShort)
{
    // Cross-reference stream rows: /Columns 4, /Predictor 12; rows of type Up, then None, then Paeth.
    const std::string original = std::string("\x01\x00\x10\x00", 4) + std::string("\x01\x00\x20\x05", 4) +
                                 std::string("\x02\x00\x00\x07", 4);
    std::string predicted = test::png_predict(original.substr(0, 8), 4, 1, 2);
    predicted += test::png_predict(original.substr(8, 4), 4, 1, 0);
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(predicted), png_params(1, 8, 4)), original.substr(0, 12));

    // A last row cut short decodes as far as it goes.
    const std::string rows = sample_bytes(40);
    const std::string up = test::png_predict(rows, 10, 1, 2);
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(up.substr(0, up.size() - 4)), png_params(1, 8, 10)),
              rows.substr(0, rows.size() - 4));
}

TEST(PredictorTest, PngRowTypeAboveFourFails)
{
    auto result = decode_one("FlateDecode", flate_encode(std::string("\x00" "abc" "\x05" "def", 8)),
                             png_params(1, 8, 3));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
    EXPECT_EQ(result.error().message, "invalid PNG predictor row type 5");
}

TEST(PredictorTest, TiffPredictorAddsTheSampleToTheLeft)
{
    const std::string original = sample_bytes(3 * 11 * 6);
    const FilterParams rgb{.predictor = 2, .colors = 3, .bits_per_component = 8, .columns = 11};
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(test::tiff_predict_8bit(original, 33, 3)), rgb), original);

    // 16-bit samples carry into the high byte: 0x00FF + 0x0001 = 0x0100.
    const FilterParams wide{.predictor = 2, .colors = 1, .bits_per_component = 16, .columns = 2};
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(std::string("\x00\xFF\x00\x01", 4)), wide),
              std::string("\x00\xFF\x01\x00", 4));

    // 4-bit samples wrap modulo 16 within the row, and every row starts afresh:
    // deltas 1 F 2 0 | 3 1 0 0 give 1 0 2 2 | 3 4 4 4.
    const FilterParams nibbles{.predictor = 2, .colors = 1, .bits_per_component = 4, .columns = 4};
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(std::string("\x1F\x20\x31\x00", 4)), nibbles), "\x10\x22\x34\x44");

    // 1-bit samples: the row 1 0 0 1 0 0 0 0 of deltas gives 1 1 1 0 0 0 0 0.
    const FilterParams bits{.predictor = 2, .colors = 1, .bits_per_component = 1, .columns = 8};
    EXPECT_EQ(decode_one("FlateDecode", flate_encode("\x90"), bits), "\xE0");
}

TEST(PredictorTest, UnusableParametersFailBeforeDecoding)
{
    const std::string encoded = flate_encode("abc");
    const FilterParams cases[] = {
        {.predictor = 3},
        {.predictor = 16},
        {.predictor = 0},
        {.predictor = 12, .colors = 0},
        {.predictor = 12, .bits_per_component = 3},
        {.predictor = 2, .columns = -1},
        {.predictor = 12, .colors = std::numeric_limits<int>::max(), .bits_per_component = 16,
         .columns = std::numeric_limits<int>::max()},
    };
    for (const FilterParams& params : cases) {
        auto result = decode_one("FlateDecode", encoded, params);
        ASSERT_FALSE(result.has_value()) << params.predictor;
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
    }
    // Parameters only matter to the filters that predict.
    EXPECT_EQ(decode_one("ASCIIHexDecode", "616263>", FilterParams{.predictor = 3}), "abc");
}

TEST(PredictorTest, HugeColumnsCostNothingUntilTheDataIsThere)
{
    const FilterParams params{.predictor = 15, .colors = 32, .bits_per_component = 16,
                              .columns = 1 << 20};  // rows of 64 MiB
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(std::string("\x00xyz", 4)), params), "xyz");
}

// --- The output cap -----------------------------------------------------------------------------

TEST(DecodeLimitTest, OutputOfExactlyTheCapIsAcceptedOneByteMoreIsNot)
{
    const std::string original = sample_bytes(70000);  // more than one internal chunk
    const std::vector<std::pair<std::string_view, std::string>> encodings = {
        {"FlateDecode", flate_encode(original)},
        {"LZWDecode", lzw_encode(original)},
    };
    for (const auto& [filter, encoded] : encodings) {
        EXPECT_EQ(decode_one(filter, encoded, {}, original.size()), original) << filter;
        auto over = decode_one(filter, encoded, {}, original.size() - 1);
        ASSERT_FALSE(over.has_value()) << filter;
        EXPECT_EQ(over.error(), (Error{ErrorKind::DecodeLimit, "decompressed size exceeds the limit of 69999 bytes"}));
    }
}

TEST(DecodeLimitTest, FlateBombStopsAtTheCapWithoutGrowingPastIt)
{
    static const std::string bomb = test::flate_encode_repeated("", '\0', std::size_t{1} << 30);  // 1 GiB of zeros
    ASSERT_LT(bomb.size(), std::size_t{2} << 20);
    constexpr std::size_t cap = std::size_t{1} << 20;
    std::string out;
    const std::vector<FilterStep> steps{{"FlateDecode", {}}};
    auto result = decode_filters(steps, bomb, cap, out);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeLimit);
    EXPECT_LE(out.capacity(), cap);
}

}  // namespace
}  // namespace tessik::pdf
