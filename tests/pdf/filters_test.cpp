/*
 * Runs encoded data through decode_filters and decode_filters_prefix and compares the bytes or the
 * error that comes back, for single filters, predictors, output caps, prefixes and chains of
 * steps. Inputs come from the encoders in namespace test or are written out by hand. The helpers
 * decode, decode_one and decode_prefix fold status and output buffer into one std::expected, which
 * loses the buffer on failure, so tests that look at what a failed decode leaves behind call the
 * decoder directly. For Flate, zlib itself gives a second verdict to compare with.
 */
#include <tessik/pdf/filters.hpp>

#include "filter_encoders.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace tessik::pdf {
namespace {

using namespace std::string_literals;
using test::flate_encode;
using test::lzw_encode;

// The largest size there is, so that no output here can reach it; tests of the limit pass a cap of
// their own.
constexpr std::size_t no_cap = std::numeric_limits<std::size_t>::max();

std::expected<std::string, Error> decode(std::vector<FilterStep> steps, std::string_view data,
                                         std::size_t cap = no_cap)
{
    // The buffer starts with old content so that a decoder that appends to it instead of replacing
    // it fails every comparison, the ones that expect empty output included.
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
    // A fixed seed gives the same bytes in every run, which lets tests call this twice and
    // compare. The unsigned arithmetic wraps modulo 2^32, and the state moves on for each byte,
    // used or not.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245 + 12345;
        // In every 35 bytes the first seven come from the generator and the other 28 count up
        // modulo 251: noise that gives literals, and repeats that give matches.
        bytes[i] = static_cast<char>((i / 7) % 5 == 0 ? (state >> 16) : (i % 251));
    }
    return bytes;
}

FilterParams png_params(int colors, int bits, int columns)
{
    // The 12 only selects PNG prediction: the type byte at the head of each row decides how that
    // row is undone, which is why the tests can use these parameters with rows of types 0 to 4.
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
    // No data and a lone header byte count as data that stops early, so they give empty output and
    // no failure.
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
    // Zlib data ends with the Adler-32 of the output. Damage there leaves the compressed blocks
    // intact, so only comparing the check value can find it.
    bad_check.back() = static_cast<char>(bad_check.back() ^ 0x55);
    std::string bad_block = encoded;
    // Two header bytes come first, so this byte opens the first block: bit 0 marks the last block,
    // bits 1 and 2 hold the type, and 0xFF sets both of those.
    bad_block[2] = static_cast<char>(0xFF);  // reserved block type 3

    // The header itself is valid: 0x78BB = 30907 = 31 × 997 passes the header check. Bit 0x20 of
    // 0xBB announces a preset dictionary, whose identifier follows in four bytes, so the data must
    // be refused for that reason alone.
    const std::string preset_dictionary("\x78\xBB\x00\x00\x00\x01\x03\x00", 8);
    for (const std::string& data : {std::string("not zlib data"), bad_check, bad_block, preset_dictionary}) {
        auto result = decode_one("FlateDecode", data);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
        EXPECT_TRUE(result.error().message.starts_with("corrupt Flate data")) << result.error().message;
    }
}

// zlib's own verdict on the data: inflate with the zlib wrapper, the bytes up to where the data
// stops, or zlib's message.
std::expected<std::string, std::string> zlib_verdict(std::string_view data)
{
    // Zeroed fields give zlib its default allocator and no input yet, which inflateInit needs to
    // find set.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::unexpected("init");
    }
    // The cast is only for zlib's pointer type: inflate reads the input and does not write to it.
    // All of the input is handed over at once, so the loop below never has to supply more.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int result = Z_OK;
    // Goes on only while a chunk was filled completely. Room left in the chunk means that the
    // input has run out or the end was reached. Output that ends exactly at a chunk's edge costs
    // one more call, which may return Z_BUF_ERROR.
    do {
        char chunk[4096];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    } while (result == Z_OK && stream.avail_out == 0);
    const std::string message = stream.msg != nullptr ? stream.msg : "";
    inflateEnd(&stream);
    // Zlib asks for a dictionary through its return value and sets no message, so the words come
    // from here; expect_zlib_verdict compares them with the decoder's own text.
    if (result == Z_NEED_DICT) {
        return std::unexpected("a preset dictionary is required");
    }
    // Z_OK and Z_BUF_ERROR both mean here that the data stopped before its end, which counts as
    // success with the bytes so far, as it does for the decoder under test.
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) {
        return std::unexpected(message);
    }
    return out;
}

// Our decoding against zlib's verdict: the same bytes, or a failure naming zlib's reason.
void expect_zlib_verdict(std::string_view label, std::string_view data)
{
    const auto ours = decode_one("FlateDecode", data);
    const auto theirs = zlib_verdict(data);
    // A mismatch leaves this helper at once, so that below both sides hold a value or both hold an
    // error. The decoder's message is added only when it failed, since there is no error to read
    // otherwise.
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << label << (ours ? "" : ": " + ours.error().message);
    if (theirs) {
        EXPECT_EQ(*ours, *theirs) << label;
    } else {
        EXPECT_EQ(ours.error().kind, ErrorKind::DecodeFailure) << label;
        EXPECT_EQ(ours.error().message, "corrupt Flate data: " + theirs.error()) << label;
    }
}

TEST(FlateDecodeTest, HeaderAndCheckValueJudgedAsZlibJudgesThem)
{
    const std::string encoded = flate_encode(sample_bytes(3000));
    // Without its two header bytes the data can follow any header in the cases; it still carries
    // the blocks and the check value.
    const std::string body = encoded.substr(2);
    const std::string check = encoded.substr(encoded.size() - 4);
    std::string wrong_check = encoded;
    wrong_check[wrong_check.size() - 2] = static_cast<char>(wrong_check[wrong_check.size() - 2] ^ 1);
    // The two header bytes, read as one big-endian number, must be a multiple of 31: 0x789C = 31 ×
    // 996 passes and 0x789D leaves 1. The headers 0x7709, 0x881C, 0x081D and 0x7820 all pass, so
    // each is judged by its fields instead: method 7 rather than 8, a window of 64 KiB, one of 256
    // bytes, and the dictionary bit. The gzip header fails the division.
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"one header byte", "\x78"},
        {"header only", "\x78\x9C"},
        {"header check fails", "\x78\x9D" + body},
        {"not deflate", "\x77\x09" + body},
        {"window larger than 32 KiB", "\x88\x1C" + body},
        {"smallest window declared: the data decodes all the same", "\x08\x1D" + body},
        {"preset dictionary, identifier incomplete", "\x78\x20\x00\x00\x00"s},
        {"preset dictionary", "\x78\x20\x00\x00\x00\x01"s + body},
        {"check value cut after two bytes", encoded.substr(0, encoded.size() - 2)},
        {"wrong check value", wrong_check},
        {"check value followed by junk", encoded + "junk"},
        {"stored block with check", flate_encode("")},
        {"gzip header", "\x1F\x8B\x08\x00"s + body},
    };
    for (const auto& [label, data] : cases) {
        expect_zlib_verdict(label, data);
    }
    EXPECT_EQ(check.size(), 4U);
}

TEST(FlateDecodeTest, CheckValueHoldsForEverySizeAndByteValue)
{
    // Sizes around the sixteen-byte steps and the 5552-byte sums, with the largest byte values
    // (the largest sums) and varied ones.
    for (const std::size_t size : {0, 1, 15, 16, 17, 31, 5535, 5536, 5537, 5552, 5553, 11104, 70001}) {
        // With all bytes 0xFF, 5552 is the most that Adler-32 can add up in 32 bits before
        // reducing modulo 65521: 255 × 5552 × 5553 / 2 + 5553 × 65520 = 4294690200 is below 2^32,
        // and one byte more passes it. A sum reduced too late would wrap and refuse intact data.
        for (const std::string& original : {std::string(size, '\xFF'), sample_bytes(size)}) {
            const std::string encoded = flate_encode(original);
            EXPECT_EQ(decode_one("FlateDecode", encoded), original) << size;
            std::string wrong = encoded;
            // The blocks still decode to the right bytes, so a decoder that skipped the comparison
            // for some size would pass the line above and be caught here.
            wrong.back() = static_cast<char>(wrong.back() ^ 0x80);
            EXPECT_FALSE(decode_one("FlateDecode", wrong).has_value()) << size;
        }
    }
}

TEST(FlateDecodeTest, CheckValueSplitAcrossInputPieces)
{
    // Data fed through a hexadecimal step arrives in 64 KiB pieces: the check value of a stream of
    // 65538 bytes straddles the first boundary.
    std::string original;
    std::string encoded;
    // Searches for an input whose encoding is exactly 65538 bytes long. Its check value then lies
    // at offsets 65534 to 65537, two bytes on each side of the boundary at 65536. If no size in
    // the range fits, the assertion after the loop stops the test.
    for (std::size_t size = 65400; encoded.size() != 65538 && size < 65600; ++size) {
        original = sample_bytes(size);
        for (std::size_t index = 0; index < size; index += 3) {
            // Deflate copies at least three bytes at a time, and any three in a row now include a
            // scrambled one. With few matches left, the encoded size stays close to the input
            // size, within reach of the search.
            original[index] = static_cast<char>(index * 2654435761U >> 13);
        }
        encoded = flate_encode(original);
    }
    ASSERT_EQ(encoded.size(), 65538U);
    const auto hex_of = [](std::string_view bytes) {
        std::string hex;
        for (const char byte : bytes) {
            // Two digits for each byte, or a byte such as 0x05 would shift every pair after it;
            // the cast keeps bytes from 0x80 up from being taken as negative numbers.
            hex += fmt::format("{:02x}", static_cast<unsigned char>(byte));
        }
        return hex;
    };
    const std::vector<FilterStep> steps{{"ASCIIHexDecode", {}}, {"FlateDecode", {}}};
    EXPECT_EQ(decode(steps, hex_of(encoded)), original);
    std::string wrong = encoded;
    // The last byte comes in the second piece, so the refusal shows that the part of the check
    // value after the boundary is compared too.
    wrong.back() = static_cast<char>(wrong.back() ^ 1);
    const auto refused = decode(steps, hex_of(wrong));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "corrupt Flate data: incorrect data check");
    // With one byte of the check value missing there is nothing complete to compare, and the data
    // passes as cut short.
    EXPECT_EQ(decode(steps, hex_of(encoded.substr(0, encoded.size() - 1))), original);
}

// --- Predictors ---------------------------------------------------------------------------------

TEST(PredictorTest, PngRowTypesDecodeForEveryLayout)
{
    struct Layout {
        int colors, bits, columns;
    };
    for (const Layout layout : {Layout{1, 8, 5}, Layout{3, 8, 17}, Layout{4, 16, 9}, Layout{1, 1, 13},
                                Layout{2, 4, 7}}) {
        // Rows are padded to whole bytes: 13 columns of 1 bit make (13 + 7) / 8 = 2 bytes, and 2
        // colors × 4 bits × 7 columns make exactly 7.
        const std::size_t row = (std::size_t(layout.colors) * layout.bits * layout.columns + 7) / 8;
        // The distance back to the byte that predicts this one: 8 for four 16-bit colors, but
        // never less than 1, so samples smaller than a byte are predicted from the byte before.
        const std::size_t pixel = std::max<std::size_t>(1, std::size_t(layout.colors) * layout.bits / 8);
        // Twenty rows, so that the types that look at the row above have a real one for all but
        // the first.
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
    // The first two rows are written with type 2 and the third with type 0, whose bytes stand
    // unchanged. A decoder that kept the first row's type for the whole stream would add the
    // second row to the third.
    std::string predicted = test::png_predict(original.substr(0, 8), 4, 1, 2);
    predicted += test::png_predict(original.substr(8, 4), 4, 1, 0);
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(predicted), png_params(1, 8, 4)), original.substr(0, 12));

    // A last row cut short decodes as far as it goes.
    const std::string rows = sample_bytes(40);
    const std::string up = test::png_predict(rows, 10, 1, 2);
    // Four rows of ten bytes, each with its type byte, make 44 bytes. Without the last four, the
    // last row has its type and six bytes, so 36 of the 40 bytes come out.
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(up.substr(0, up.size() - 4)), png_params(1, 8, 10)),
              rows.substr(0, rows.size() - 4));
}

TEST(PredictorTest, PngRowTypeAboveFourFails)
{
    // Rows are one type byte and three columns. The first row is valid, so the failure must come
    // from the second row's type 5. The literals are split so that the letters are not read as
    // more hexadecimal digits of the escapes.
    auto result = decode_one("FlateDecode", flate_encode(std::string("\x00" "abc" "\x05" "def", 8)),
                             png_params(1, 8, 3));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
    EXPECT_EQ(result.error().message, "invalid PNG predictor row type 5");
}

TEST(PredictorTest, TiffPredictorAddsTheSampleToTheLeft)
{
    // Six rows of eleven pixels with three bytes each; the sample to the left is therefore three
    // bytes back, and none is taken from the row before.
    const std::string original = sample_bytes(3 * 11 * 6);
    const FilterParams rgb{.predictor = 2, .colors = 3, .bits_per_component = 8, .columns = 11};
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(test::tiff_predict_8bit(original, 33, 3)), rgb), original);

    // 16-bit samples carry into the high byte: 0x00FF + 0x0001 = 0x0100.
    const FilterParams wide{.predictor = 2, .colors = 1, .bits_per_component = 16, .columns = 2};
    // Samples are stored high byte first. Adding byte by byte without the carry would give 0x0000
    // for the second sample.
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(std::string("\x00\xFF\x00\x01", 4)), wide),
              std::string("\x00\xFF\x01\x00", 4));

    // 4-bit samples wrap modulo 16 within the row, and every row starts afresh:
    // deltas 1 F 2 0 | 3 1 0 0 give 1 0 2 2 | 3 4 4 4.
    const FilterParams nibbles{.predictor = 2, .colors = 1, .bits_per_component = 4, .columns = 4};
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(std::string("\x1F\x20\x31\x00", 4)), nibbles), "\x10\x22\x34\x44");

    // 1-bit samples: the row 1 0 0 1 0 0 0 0 of deltas gives 1 1 1 0 0 0 0 0.
    const FilterParams bits{.predictor = 2, .colors = 1, .bits_per_component = 1, .columns = 8};
    // For single bits, addition modulo 2 is exclusive or: each delta of 1 flips the value that
    // runs along the row.
    EXPECT_EQ(decode_one("FlateDecode", flate_encode("\x90"), bits), "\xE0");
}

TEST(PredictorTest, UnusableParametersFailBeforeDecoding)
{
    const std::string encoded = flate_encode("abc");
    // Predictors outside 1, 2 and 10 to 15, fields out of range, and row sizes too large to count.
    // The last entry does not wrap: 2^30 × 8 × (2^31 − 1) = 2^64 − 2^33 bits, a row of nearly 2^61
    // bytes, so a test for wrapping alone would let it through.
    const FilterParams cases[] = {
        {.predictor = 3},
        {.predictor = 16},
        {.predictor = 0},
        {.predictor = 12, .colors = 0},
        {.predictor = 12, .bits_per_component = 3},
        {.predictor = 2, .columns = -1},
        {.predictor = 12, .colors = std::numeric_limits<int>::max(), .bits_per_component = 16,
         .columns = std::numeric_limits<int>::max()},
        // colors × bits × columns = 2^64 wraps around to a row of 0 bytes, which no row loop may take.
        {.predictor = 2, .colors = 1 << 30, .bits_per_component = 16, .columns = 1 << 30},
        {.predictor = 10, .colors = 1 << 30, .bits_per_component = 16, .columns = 1 << 30},
        {.predictor = 2, .colors = 1 << 30, .bits_per_component = 8, .columns = std::numeric_limits<int>::max()},
    };
    // Both filters that take a predictor, each with data that is valid by itself, so that the
    // parameters are the only possible cause of the failure.
    const std::pair<const char*, std::string> filters[] = {{"FlateDecode", encoded},
                                                           {"LZWDecode", lzw_encode("abc", 1)}};
    for (const FilterParams& params : cases) {
        for (const auto& [filter, data] : filters) {
            auto result = decode_one(filter, data, params);
            ASSERT_FALSE(result.has_value()) << filter << " " << params.predictor << " " << params.colors;
            EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
        }
    }
    // Parameters only matter to the filters that predict.
    EXPECT_EQ(decode_one("ASCIIHexDecode", "616263>", FilterParams{.predictor = 3}), "abc");
}

TEST(PredictorTest, HugeColumnsCostNothingUntilTheDataIsThere)
{
    const FilterParams params{.predictor = 15, .colors = 32, .bits_per_component = 16,
                              .columns = 1 << 20};  // rows of 64 MiB
    // The type byte and three more are all there is of the first row, which decodes as a row cut
    // short. The row size must not be reserved from the parameters, or four bytes of data would
    // cost 64 MiB.
    EXPECT_EQ(decode_one("FlateDecode", flate_encode(std::string("\x00xyz", 4)), params), "xyz");
}

// --- LZWDecode ----------------------------------------------------------------------------------

TEST(LzwDecodeTest, DecodesTheClassicExample)
{
    // Codes 256 45 258 258 65 259 66 257 in 9 bits.
    const std::string encoded("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
    // Code 256 clears the table and 45 is a hyphen. The first 258 arrives before its entry is
    // complete, so it means the previous string plus its own first byte: two hyphens. The second
    // 258 repeats them and defines 259 as three. Then come 65 (A), 259 and 66 (B), and 257 ends
    // the data: five hyphens, A, three hyphens, B.
    EXPECT_EQ(decode_one("LZWDecode", encoded), "\x2D\x2D\x2D\x2D\x2D\x41\x2D\x2D\x2D\x42");
    EXPECT_EQ(decode_one("LZW", encoded), "\x2D\x2D\x2D\x2D\x2D\x41\x2D\x2D\x2D\x42");
}

TEST(LzwDecodeTest, CodeWidthsGrowWithEarlyChangeAsEncoded)
{
    // Long enough to pass every width change and refill the table several times.
    const std::string original = sample_bytes(300000);
    // The setting shifts the point where codes get one bit wider by one code, so the encoder and
    // the decoder must be given the same value.
    for (const int early_change : {0, 1}) {
        const FilterParams params{.early_change = early_change};
        EXPECT_EQ(decode_one("LZWDecode", lzw_encode(original, early_change), params), original) << early_change;
        // A full table stays in use until the data ends.
        EXPECT_EQ(decode_one("LZWDecode", lzw_encode(original, early_change, false), params), original)
            << early_change;
    }
    // Read with the other EarlyChange, the same codes go wrong as soon as the width grows.
    EXPECT_NE(decode_one("LZWDecode", lzw_encode(original, 1), FilterParams{.early_change = 0}), original);
}

TEST(LzwDecodeTest, TruncatedDataYieldsItsPrefixCorruptCodesFail)
{
    const std::string original = sample_bytes(5000);
    const std::string encoded = lzw_encode(original);
    // The cut may fall inside a code; what is left of it is dropped, and the codes before it give
    // a true prefix.
    auto cut = decode_one("LZWDecode", encoded.substr(0, encoded.size() / 2));
    ASSERT_TRUE(cut.has_value());
    EXPECT_GT(cut->size(), 0U);
    EXPECT_EQ(*cut, original.substr(0, cut->size()));
    EXPECT_EQ(decode_one("LZWDecode", ""), "");

    // After a clear code, 258 names no entry yet: 256 then 258 in 9 bits.
    auto corrupt = decode_one("LZWDecode", std::string("\x80\x40\x80", 3));
    ASSERT_FALSE(corrupt.has_value());
    // The codes 100000000 and 100000010, padded with six zero bits, are the bytes 80 40 80. In the
    // classic example a 45 stands before the 258 and supplies the string to extend; here nothing
    // follows the clear code, so the entry cannot be built. The comparison covers the message as
    // well as the kind.
    EXPECT_EQ(corrupt.error(), (Error{ErrorKind::DecodeFailure, "corrupt LZW data: code 258 names no entry"}));

    // EarlyChange is 0 or 1.
    EXPECT_FALSE(decode_one("LZWDecode", encoded, FilterParams{.early_change = 2}).has_value());
}

TEST(LzwDecodeTest, PredictorsApplyAfterLzw)
{
    // Eight rows of 3 colors × 20 columns = 60 bytes, predicted with type 4 from three bytes back.
    // Prediction is applied before the encoding, so it must be undone on what the LZW codes give,
    // not on the codes.
    const std::string original = sample_bytes(60 * 8);
    EXPECT_EQ(decode_one("LZWDecode", lzw_encode(test::png_predict(original, 60, 3, 4)), png_params(3, 8, 20)),
              original);
}

// --- ASCIIHexDecode, ASCII85Decode, RunLengthDecode --------------------------------------------------

struct TextCase {
    std::string_view filter;
    // An owned string, not a view of a literal, so that data with zero bytes in it keeps its full
    // length.
    std::string data;
    std::string expected;  // the decoded bytes when `fails` is false
    // Cases that set this leave the expected bytes empty; they are not compared.
    bool fails = false;
};

class ByteFilterTest : public testing::TestWithParam<TextCase> {};

// One body for the three suites below. The values streamed into the first assertions are evaluated
// only when these fail: then a result that should be an error does hold bytes to print, and the
// other way round.
TEST_P(ByteFilterTest, DecodesOrFails)
{
    const TextCase& test_case = GetParam();
    auto result = decode_one(test_case.filter, test_case.data);
    if (test_case.fails) {
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
    } else {
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(*result, test_case.expected);
    }
}

// Whitespace is skipped wherever it stands, the zero byte and form feed included. The lone digit
// in 48656 becomes 0x60, the backquote. Nothing after the end mark is looked at, while any other
// character before it, even a tilde, is an error.
INSTANTIATE_TEST_SUITE_P(
    AsciiHex, ByteFilterTest,
    testing::Values(TextCase{"ASCIIHexDecode", "48656c6C6F>", "Hello"},
                    TextCase{"AHx", " 48 65\r\n6c\t6c\f6f\0 >"s, "Hello"},
                    TextCase{"AHx", "48656>ignored", "He`"},        // a lone last digit is completed with 0
                    TextCase{"AHx", "48656c", "Hel"},              // no '>': what is there
                    TextCase{"AHx", "", ""},
                    TextCase{"AHx", "48g5>", "", true},
                    TextCase{"AHx", "48~>", "", true}));

// Five digits in base 85 make four bytes, and a last group of n digits makes n − 1: the four
// digits Ebo7 give the last three bytes of the text. The group s8W-! is 82 × 85^4 + 23 × 85^3 + 54
// × 85^2 + 12 × 85 = 4294967295, the largest that four bytes hold; a quote as the last digit adds
// 1 and must fail.
INSTANTIATE_TEST_SUITE_P(
    Ascii85, ByteFilterTest,
    testing::Values(TextCase{"ASCII85Decode", "87cURD]i,\"Ebo7~>", "Hello World"},
                    TextCase{"A85", "87cUR\nD]i,\"\r Eb\0o7 ~>"s, "Hello World"},
                    TextCase{"A85", "z!!~>", std::string(5, '\0')},   // z: four zeros; "!!": one byte
                    TextCase{"A85", "s8W-!~>", "\xFF\xFF\xFF\xFF"},
                    TextCase{"A85", "87cURD]i,\"Ebo7", "Hello World"},  // no "~>": what is there
                    TextCase{"A85", "87cURD]i,\"Ebo7~", "Hello World"},
                    TextCase{"A85", "~>junk", ""},
                    TextCase{"A85", "87cURD]i,\"E~>", "", true},      // one digit cannot hold a byte
                    TextCase{"A85", "!z~>", "", true},                  // z inside a group
                    TextCase{"A85", "s8W-\"~>", "", true},              // above 2^32 - 1
                    TextCase{"A85", "87cUR{~>", "", true},
                    TextCase{"A85", "87cUR~x", "", true}));

// A length byte n below 128 is followed by n + 1 bytes to copy, one above 128 repeats the next
// byte 257 − n times, and 128 ends the data. So 0x02 copies three, 0xFE repeats three times and
// 0x81 repeats 128 times, the longest run.
INSTANTIATE_TEST_SUITE_P(
    RunLength, ByteFilterTest,
    testing::Values(TextCase{"RunLengthDecode", "\x02" "abc\xFE" "x\x80" "junk", "abcxxx"},
                    TextCase{"RL", std::string("\x81y", 2) + "\x80", std::string(128, 'y')},
                    TextCase{"RL", "\x04" "ab", "ab"},   // cut inside a literal run
                    TextCase{"RL", "\xFE", ""},       // cut before the repeated byte
                    TextCase{"RL", "", ""}));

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
        // One byte less than the output needs. The limit is first passed in the second chunk, so
        // the count must run across chunks, and the message must name the cap, 70000 − 1 = 69999.
        auto over = decode_one(filter, encoded, {}, original.size() - 1);
        ASSERT_FALSE(over.has_value()) << filter;
        EXPECT_EQ(over.error(), (Error{ErrorKind::DecodeLimit, "decompressed size exceeds the limit of 69999 bytes"}));
    }
}

TEST(DecodeLimitTest, FlateBombStopsAtTheCapWithoutGrowingPastIt)
{
    static const std::string bomb = test::flate_encode_repeated("", '\0', std::size_t{1} << 30);  // 1 GiB of zeros
    // Makes sure that the input is a bomb: it must be over 500 times smaller than its output, or
    // the test would say little.
    ASSERT_LT(bomb.size(), std::size_t{2} << 20);
    constexpr std::size_t cap = std::size_t{3} << 19;  // 1.5 MiB: not a size that doubling reaches
    // Plain, and with a predictor whose rows (of type 0, all zeros) are each almost 4 GiB long.
    const FilterParams huge_rows{.predictor = 12, .colors = 1, .bits_per_component = 8,
                                 .columns = std::numeric_limits<int>::max()};
    // With the predictor a row is 2^31 − 1 bytes, longer than the whole output. A decoder that
    // collected a full row before passing bytes on would hold the gigabyte before it ever met the
    // cap.
    for (const FilterParams& params : {FilterParams{}, huge_rows}) {
        std::string out;
        const std::vector<FilterStep> steps{{"FlateDecode", params}};
        auto result = decode_filters(steps, bomb, cap, out);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeLimit);
        // Checks the capacity, not the size, because it shows what was allocated: a buffer grown
        // by doubling would go from 1 MiB to 2 MiB and break this.
        EXPECT_LE(out.capacity(), cap);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The figure is the peak of the whole process since it started, earlier tests included, and
    // Linux gives it in KiB. The bound is 512 MiB, half of what the bomb decodes to.
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "peak resident kilobytes";
}

TEST(DecodeLimitTest, AppliesToEveryFilterAndToPassThrough)
{
    const std::vector<std::pair<std::vector<FilterStep>, std::string>> cases = {
        {{{"ASCIIHexDecode", {}}}, "414243>"},
        {{{"ASCII85Decode", {}}}, "5sdp~>"},
        {{{"RunLengthDecode", {}}}, "\xFE" "A"},
        {{}, "ABC"},
        {{{"Crypt", {}}, {"JPXDecode", {}}}, "ABC"},
    };
    // Each case gives three bytes, so a cap of 3 is just enough and a cap of 2 is not, also where
    // data is only passed through.
    for (const auto& [steps, data] : cases) {
        EXPECT_TRUE(decode(steps, data, 3).has_value()) << data;
        auto over = decode(steps, data, 2);
        ASSERT_FALSE(over.has_value()) << data;
        EXPECT_EQ(over.error().kind, ErrorKind::DecodeLimit);
    }
    // Empty output fits even a cap of zero: the limit is on going past the cap, not on reaching
    // it.
    EXPECT_EQ(decode({}, "", 0), "");
}

// A decode capped at a few bytes leaves them in the buffer: the start of a stream can be read
// without decoding the rest, a bomb behind it included.
TEST(DecodeLimitTest, LeavesTheFirstBytesOfTheOutputInTheBuffer)
{
    const std::string bomb = test::flate_encode_repeated("%PDF-1.7", ' ', std::size_t{1} << 30);
    const std::string original = sample_bytes(70000);
    struct Case {
        std::vector<FilterStep> steps;
        std::string data;
        std::string first;
    };
    const std::vector<Case> cases = {
        {{{"FlateDecode", {}}}, bomb, "%PDF-"},
        {{{"FlateDecode", {}}, {"FlateDecode", {}}}, flate_encode(bomb), "%PDF-"},
        {{{"FlateDecode", png_params(1, 8, 2)}}, flate_encode(test::png_predict("%PDF-1.7", 2, 1, 1)), "%PDF-"},
        {{{"LZWDecode", {}}}, lzw_encode(original), original.substr(0, 5)},
        {{{"ASCIIHexDecode", {}}}, "255044462d312e37>", "%PDF-"},
        {{{"RunLengthDecode", {}}}, "\x07%PDF-1.7", "%PDF-"},
        {{}, "%PDF-1.7", "%PDF-"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.first);
        std::string out = "stale";
        // Every case decodes to at least eight bytes, so a cap of 5 must fail; the five bytes that
        // fit replace the old content of the buffer all the same.
        const auto result = decode_filters(test_case.steps, test_case.data, 5, out);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeLimit);
        EXPECT_EQ(out, test_case.first);
    }
}

// --- Prefixes -----------------------------------------------------------------------------------

std::expected<std::string, Error> decode_prefix(std::vector<FilterStep> steps, std::string_view data,
                                                std::size_t length, std::size_t cap = no_cap)
{
    std::string out = "stale";
    // The two limits act differently: reaching the length ends the decode with success, while a
    // length that would need more than the cap fails with DecodeLimit.
    auto result = decode_filters_prefix(steps, data, length, cap, out);
    if (!result) {
        return std::unexpected(result.error());
    }
    return out;
}

// A prefix is the start of what the whole decode gives. The stages stop once it is complete (at
// the latest a chunk of output past it), so what lies further is never decoded: a bomb there
// meets no cap, and corrupt data there fails nothing; corrupt data before it fails as a whole
// decode does.
TEST(PrefixDecodeTest, GivesTheStartOfTheOutputAndDecodesNothingBehindIt)
{
    const std::string original = sample_bytes(200000);
    const std::string flated = flate_encode(original);
    std::string wrong_check = flated;
    wrong_check.back() = static_cast<char>(wrong_check.back() ^ 1);
    // Shows that the damage is real; otherwise the case below that expects a prefix from this data
    // would prove nothing.
    ASSERT_FALSE(decode_one("FlateDecode", wrong_check).has_value()) << "the whole decode sees the check value";
    static const std::string bomb = test::flate_encode_repeated("head", '\0', std::size_t{1} << 28);
    static const std::string bomb_twice = flate_encode(bomb);
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    const std::vector<FilterStep> flate_twice{{"FlateDecode", {}}, {"FlateDecode", {}}};
    const std::vector<FilterStep> hex{{"ASCIIHexDecode", {}}};
    const std::string many_digits(2 * 70000, '4');  // 70000 bytes: past the first chunk of output
    struct Case {
        std::string_view label;
        std::vector<FilterStep> steps;
        std::string data;
        std::size_t length;
        std::size_t cap;
        // Either the exact bytes or the kind of the failure; the message is not compared.
        std::expected<std::string, ErrorKind> expected;
    };
    // The length decides which damage matters: in 41G2 the second byte is asked for and G stands
    // in it, so the decode fails, while the G after 140000 digits is never reached. A length past
    // the end of the output is no error and gives all there is.
    const std::vector<Case> cases = {
        {"Flate alone", flate, flated, 100, no_cap, original.substr(0, 100)},
        {"longer than the output", flate, flated, original.size() + 1, no_cap, original},
        {"none", flate, flated, 0, no_cap, ""},
        {"wrong check value behind it", flate, wrong_check, 100, no_cap, original.substr(0, 100)},
        {"bomb behind it, under a small cap", flate, bomb, 4, 16, "head"},
        {"bomb behind it, Flate over Flate", flate_twice, bomb_twice, 8, std::size_t{1} << 16, "head" + std::string(4, '\0')},
        {"hexadecimal, stray byte far behind it", hex, many_digits + " G", 2, no_cap, "DD"},
        {"no filter", {}, "abcdef", 3, no_cap, "abc"},
        {"a final JPXDecode passes data through", {{"JPXDecode", {}}}, "codestream", 4, no_cap, "code"},
        {"corrupt data before its end", flate, "not flate data", 4, no_cap, std::unexpected(ErrorKind::DecodeFailure)},
        {"hexadecimal, stray byte within it", hex, "41G2", 2, no_cap, std::unexpected(ErrorKind::DecodeFailure)},
        {"longer than the cap", flate, flated, 100, 50, std::unexpected(ErrorKind::DecodeLimit)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        const auto result = decode_prefix(c.steps, c.data, c.length, c.cap);
        if (c.expected) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, *c.expected);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, c.expected.error());
        }
    }
}

// --- Chains -------------------------------------------------------------------------------------

TEST(FilterChainTest, StepsRunInOrder)
{
    const std::string original = sample_bytes(100000);
    std::string hex;
    for (const char byte : flate_encode(original)) {
        hex += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(decode({{"ASCIIHexDecode", {}}, {"FlateDecode", {}}}, hex + ">"), original);
    // The cap is exactly the size of the final output, and the short filter names and the missing
    // end mark must make no difference. The next line takes one byte away and must fail.
    EXPECT_EQ(decode({{"AHx", {}}, {"Fl", {}}}, hex, original.size()), original);
    EXPECT_EQ(decode({{"AHx", {}}, {"Fl", {}}}, hex, original.size() - 1).error().kind, ErrorKind::DecodeLimit);

    // LZW inside Flate, with a predictor on the LZW step.
    const std::string predicted = lzw_encode(test::png_predict(original, 50, 1, 1));
    // The predictor belongs to the second step alone. Applied to what the Flate step gives, it
    // would change the LZW codes themselves.
    EXPECT_EQ(decode({{"FlateDecode", {}}, {"LZWDecode", png_params(1, 8, 50)}}, flate_encode(predicted)), original);

    // An intermediate result larger than the cap is fine when the final one is within it.
    EXPECT_EQ(decode({{"FlateDecode", {}}, {"ASCIIHexDecode", {}}}, flate_encode("616263"), 3), "abc");
}

TEST(FilterChainTest, AStepThatEndsEarlyStopsTheStepsBeforeIt)
{
    // "41>" and then a gigabyte the hexadecimal step never reads.
    const std::string data = test::flate_encode_repeated("41>", '0', std::size_t{1} << 30);
    // No cap is set here, so only the end mark can stop the Flate step before it has produced the
    // whole gigabyte.
    EXPECT_EQ(decode({{"FlateDecode", {}}, {"ASCIIHexDecode", {}}}, data), "A");
}

TEST(FilterChainTest, CryptAndAFinalJpxStepPassDataThrough)
{
    EXPECT_EQ(decode({{"Crypt", {}}}, "raw"), "raw");
    EXPECT_EQ(decode({{"JPXDecode", {}}}, "codestream"), "codestream");
    // Crypt does nothing to the data and JPXDecode as the last step hands it on, so the
    // hexadecimal step between them does all the work.
    EXPECT_EQ(decode({{"Crypt", {}}, {"ASCIIHexDecode", {}}, {"JPXDecode", {}}}, "6a7078"), "jpx");
}

TEST(FilterChainTest, ImageCodecsAreNotDecodedHere)
{
    // The last two chains show that place matters: an image codec is refused even after a filter
    // that can be decoded, and JPXDecode is refused as soon as another step would need its output.
    const std::vector<std::vector<FilterStep>> chains = {
        {{"DCTDecode", {}}}, {{"DCT", {}}}, {{"CCITTFaxDecode", {}}}, {{"CCF", {}}}, {{"JBIG2Decode", {}}},
        {{"FlateDecode", {}}, {"DCTDecode", {}}}, {{"JPXDecode", {}}, {"FlateDecode", {}}},
    };
    for (const auto& chain : chains) {
        auto result = decode(chain, "data");
        ASSERT_FALSE(result.has_value()) << chain.front().name;
        EXPECT_EQ(result.error().kind, ErrorKind::UnsupportedFilter) << chain.front().name;
    }
    EXPECT_EQ(decode({{"DCTDecode", {}}}, "x").error().message, "the /DCTDecode filter is not decoded here");
    // The short names count as well. JPXDecode is not in this group, because as a last step it
    // passes its data through instead of failing.
    EXPECT_TRUE(is_undecoded_image_filter("CCF"));
    EXPECT_FALSE(is_undecoded_image_filter("JPXDecode"));
    EXPECT_FALSE(is_undecoded_image_filter("FlateDecode"));
}

TEST(FilterChainTest, UnknownFiltersFailAndNothingIsDecoded)
{
    // Names are matched exactly: case counts, and the slash of a PDF name must already be removed.
    for (const std::string_view name : {"FooDecode", "flatedecode", "/FlateDecode", ""}) {
        EXPECT_FALSE(is_known_filter(name)) << name;
        std::string out = "stale";
        // The first step is valid and would decode its data to A. The empty buffer at the end
        // therefore shows that the names of all steps are checked before any step runs.
        const std::vector<FilterStep> steps{{"ASCIIHexDecode", {}}, {name, {}}};
        auto result = decode_filters(steps, "41>", no_cap, out);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);
        EXPECT_EQ(out, "");
    }
    // Fails even with no data to decode, and the message puts back the slash that the name was
    // given without.
    EXPECT_EQ(decode({{"FooDecode", {}}}, "").error().message, "unknown filter /FooDecode");
    // Known does not mean decoded: the list includes the image codecs, which fail with another
    // kind of error, and the filters that pass data through.
    for (const std::string_view name : {"FlateDecode", "Fl", "LZW", "AHx", "A85", "RL", "DCT", "CCF", "JBIG2Decode",
                                        "JPXDecode", "Crypt"}) {
        EXPECT_TRUE(is_known_filter(name)) << name;
    }
}

TEST(FilterChainTest, ChainLengthIsBounded)
{
    // One step more than the 32 that are accepted below. Empty data is valid for this filter, so
    // only the number of steps can cause the failure.
    const std::vector<FilterStep> long_chain(33, FilterStep{"ASCIIHexDecode", {}});
    std::string out;
    auto result = decode_filters(long_chain, "", no_cap, out);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailure);

    // Pass-through steps do not count.
    std::vector<FilterStep> with_crypt(32, FilterStep{"ASCIIHexDecode", {}});
    // The chain now has 33 entries, as many as the one that failed, but only 32 of them decode
    // anything.
    with_crypt.insert(with_crypt.begin(), FilterStep{"Crypt", {}});
    EXPECT_TRUE(decode_filters(with_crypt, "", no_cap, out).has_value());
}

}  // namespace
}  // namespace tessik::pdf
