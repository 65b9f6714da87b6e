// The whole-buffer inflate: what it answers itself, what it leaves to the Flate stage, and that every
// stream of every fixture document decodes the same either way.
#include "../../tessik_pdf/src/filter_stages.hpp"
#include "both_inflates.hpp"
#include "filter_encoders.hpp"

#include <tessik/pdf/document.hpp>

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tessik::pdf {
namespace {

using filter_stages::inflate_whole;

constexpr std::size_t no_limit = std::size_t{1} << 30;

const std::string& sample()
{
    static const std::string text = [] {
        std::string out;
        for (int line = 0; line < 2000; ++line) {
            out += std::to_string(line * 37 % 600) + " 0 Td (line " + std::to_string(line) + ") Tj\n";
        }
        return out;
    }();
    return text;
}

// zlib's deflate of the bytes with these settings (a negative window for raw deflate data) and a
// preset dictionary where one is given.
std::string deflated(std::string_view bytes, int level, int window_bits, int memory_level, int strategy,
                     std::string_view dictionary = {})
{
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, window_bits, memory_level, strategy);
    if (!dictionary.empty()) {
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    // The bound falls a byte short of the stored block of a tiny input at some settings.
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string compressed_with_dictionary(std::string_view bytes)
{
    return deflated(bytes, Z_DEFAULT_COMPRESSION, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, "0 Td (line ) Tj");
}

struct WholeCase {
    std::string name;
    std::string data;
    std::size_t max_size;
    bool answered;
};

std::vector<WholeCase> whole_cases()
{
    const std::string whole = test::flate_encode(sample());
    std::string wrong_check = whole;
    wrong_check.back() = static_cast<char>(wrong_check.back() ^ 1);
    std::string corrupt = whole;
    corrupt[whole.size() / 2] = static_cast<char>(corrupt[whole.size() / 2] ^ 0x55);
    const std::size_t size = sample().size();
    return {
        {"intact", whole, size * 10, true},
        {"output exactly at the limit", whole, size, true},
        {"small first guess", whole, std::size_t{1} << 30, true},
        {"bytes after the check value", whole + "\r\nendstream", size, true},
        {"output past the limit", whole, size - 1, false},
        {"cut short", whole.substr(0, whole.size() / 2), size, false},
        {"no check value", whole.substr(0, whole.size() - 4), size, false},
        {"half a check value", whole.substr(0, whole.size() - 2), size, false},
        {"wrong check value", wrong_check, size, false},
        {"corrupt data", corrupt, size, false},
        {"no header", whole.substr(2), size, false},
        {"preset dictionary", compressed_with_dictionary(sample()), size, false},
        {"empty", "", size, false},
    };
}

TEST(WholeInflateTest, AnswersOnlyForCompleteIntactStreamsWithinTheLimit)
{
    for (const WholeCase& whole_case : whole_cases()) {
        SCOPED_TRACE(whole_case.name);
        std::string out = "left over";
        EXPECT_EQ(inflate_whole(whole_case.data, whole_case.max_size, out), whole_case.answered);
        if (whole_case.answered) {
            EXPECT_TRUE(out == sample());
            EXPECT_LE(out.capacity(), std::max<std::size_t>(whole_case.max_size, 64));
        }
        test::expect_both_inflates_agree([&](std::string& decoded, DecodeOptions options) {
            const std::vector<FilterStep> steps{{"FlateDecode", {}}};
            return decode_filters(steps, whole_case.data, whole_case.max_size, decoded, options);
        });
    }
}

TEST(WholeInflateTest, ChoosesItsBufferByTheCallersAndTheOutputsSize)
{
    std::string large;
    for (int copy = 0; copy < 60; ++copy) {
        large += sample();
    }
    const std::string data = test::flate_encode(large);
    const std::size_t limit = large.size() * 2;

    // A small output is copied out of the thread's buffer at its exact size.
    std::string small;
    ASSERT_TRUE(inflate_whole(test::flate_encode(sample()), limit, small));
    EXPECT_TRUE(small == sample());
    EXPECT_EQ(small.capacity(), sample().size());

    // A large output gets a buffer of its own, guessed and grown.
    std::string fresh;
    ASSERT_TRUE(inflate_whole(data, limit, fresh));
    EXPECT_TRUE(fresh == large);

    // A buffer the caller reuses is filled in place when it is large enough, and else replaced.
    std::string roomy;
    roomy.reserve(large.size());
    const char* const storage = roomy.data();
    ASSERT_TRUE(inflate_whole(data, limit, roomy));
    EXPECT_EQ(roomy.data(), storage);
    EXPECT_TRUE(roomy == large);

    std::string tight;
    tight.reserve(large.size() / 2);
    ASSERT_TRUE(inflate_whole(data, limit, tight));
    EXPECT_TRUE(tight == large);

    std::string declined = "left over";
    declined.reserve(large.size());
    EXPECT_FALSE(inflate_whole(data.substr(0, data.size() - 1), limit, declined));
    EXPECT_TRUE(declined.empty());
}

// Deflate data (RFC 1951) written bit by bit, for block data that no compressor writes.
class DeflateWriter {
public:
    // A header field or extra bits: least significant bit first.
    void bits(std::uint32_t value, unsigned count)
    {
        for (unsigned bit = 0; bit < count; ++bit) {
            push((value >> bit) & 1);
        }
    }

    // A Huffman code: most significant bit first.
    void code(std::uint32_t value, unsigned length)
    {
        for (unsigned bit = length; bit-- > 0;) {
            push((value >> bit) & 1);
        }
    }

    void stored_block(std::string_view bytes)
    {
        bits(0, 3);
        used_ = 8;
        bits(static_cast<std::uint32_t>(bytes.size()), 16);
        bits(static_cast<std::uint32_t>(~bytes.size() & 0xFFFF), 16);
        data_ += bytes;
    }

    void fixed_block_header() { bits(0b011, 3); }

    // The data in a zlib container with the check value of `output`.
    std::string zlib(std::string_view output) const { return test::zlib_container(data_, output); }

private:
    void push(unsigned bit)
    {
        if (used_ == 8) {
            data_.push_back('\0');
            used_ = 0;
        }
        data_.back() = static_cast<char>(data_.back() | (bit << used_++));
    }

    std::string data_;
    unsigned used_ = 8;
};

// The canonical Huffman code of RFC 1951, 3.2.2, for code lengths given per symbol.
class HuffmanCode {
public:
    // `count` symbols; those listed have the given length, the others no code.
    HuffmanCode(std::size_t count, std::vector<std::pair<unsigned, std::uint8_t>> lengths)
        : lengths_(count), codes_(count)
    {
        for (const auto& [symbol, length] : lengths) {
            lengths_[symbol] = length;
        }
        std::array<std::uint32_t, 16> counts{};
        for (const std::uint8_t length : lengths_) {
            ++counts[length];
        }
        counts[0] = 0;
        std::array<std::uint32_t, 16> next{};
        for (unsigned length = 1; length < 16; ++length) {
            next[length] = (next[length - 1] + counts[length - 1]) << 1;
        }
        for (std::size_t symbol = 0; symbol < count; ++symbol) {
            if (lengths_[symbol] != 0) {
                codes_[symbol] = next[lengths_[symbol]]++;
            }
        }
    }

    void put(DeflateWriter& out, unsigned symbol) const { out.code(codes_[symbol], lengths_[symbol]); }
    const std::vector<std::uint8_t>& lengths() const { return lengths_; }

private:
    std::vector<std::uint8_t> lengths_;
    std::vector<std::uint32_t> codes_;
};

// One code length symbol: a length (0 to 15) or a repeat (16 to 18) with its extra bits.
struct CodeLengthStep {
    unsigned symbol;
    std::uint32_t extra = 0;
};

// The lengths of both codes, one step each.
std::vector<CodeLengthStep> steps_of(const HuffmanCode& literal_lengths, const HuffmanCode& distances)
{
    std::vector<CodeLengthStep> steps;
    for (const HuffmanCode* code : {&literal_lengths, &distances}) {
        for (const std::uint8_t length : code->lengths()) {
            steps.push_back({length});
        }
    }
    return steps;
}

// The header of a last dynamic block of `literal_lengths` and `distances` codes whose lengths are
// written as `steps`, with a code length code that gives every symbol a code.
void dynamic_block_header(DeflateWriter& out, std::size_t literal_lengths, std::size_t distances,
                          const std::vector<CodeLengthStep>& steps)
{
    constexpr std::array<unsigned, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Thirteen codes of four bits and six of five.
    std::vector<std::pair<unsigned, std::uint8_t>> code_length_lengths;
    for (unsigned symbol = 0; symbol < 19; ++symbol) {
        code_length_lengths.emplace_back(symbol, symbol >= 13 ? 5 : 4);
    }
    const HuffmanCode code_lengths(19, code_length_lengths);
    out.bits(0b101, 3);
    out.bits(static_cast<std::uint32_t>(literal_lengths - 257), 5);
    out.bits(static_cast<std::uint32_t>(distances - 1), 5);
    out.bits(19 - 4, 4);
    for (const unsigned symbol : order) {
        out.bits(code_lengths.lengths()[symbol], 3);
    }
    for (const CodeLengthStep& step : steps) {
        code_lengths.put(out, step.symbol);
        if (step.symbol >= 16) {
            out.bits(step.extra, step.symbol == 16 ? 2 : step.symbol == 17 ? 3 : 7);
        }
    }
}

// A last dynamic block of the two codes, holding `symbols` of the literal/length code.
std::string dynamic_block(const HuffmanCode& literal_lengths, const HuffmanCode& distances,
                          std::initializer_list<unsigned> symbols, std::string_view output)
{
    DeflateWriter out;
    dynamic_block_header(out, literal_lengths.lengths().size(), distances.lengths().size(),
                         steps_of(literal_lengths, distances));
    for (const unsigned symbol : symbols) {
        literal_lengths.put(out, symbol);
    }
    return out.zlib(output);
}

// 50,000 stored bytes "a", then a fixed block copying three of them from a distance symbol.
std::string fixed_distance(unsigned symbol)
{
    const std::string stored(50000, 'a');
    DeflateWriter out;
    out.stored_block(stored);
    out.fixed_block_header();
    out.code(0b0000001, 7);  // length 3
    out.code(symbol, 5);
    out.bits(0, 13);
    out.code(0, 7);  // end of block
    return out.zlib(stored + "aaa");
}

std::string libdeflate_output(std::string_view data)
{
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::string out(std::size_t{1} << 20, '\0');
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(), out.data(), out.size(), &produced) !=
        LIBDEFLATE_SUCCESS) {
        return "(refused)";
    }
    out.resize(produced);
    return out;
}

struct MalformedCase {
    std::string name;
    std::string data;
    std::string libdeflate_output;
};

// Malformed block data that no compressor writes, which libdeflate decodes where zlib fails (with
// "too many length or distance symbols", "invalid bit length repeat", "invalid distance code" or
// "invalid literal/length code").
std::vector<MalformedCase> malformed_cases()
{
    const HuffmanCode two_literals(257, {{'a', 1}, {256, 1}});
    const HuffmanCode two_distances(2, {{0, 1}, {1, 1}});
    const HuffmanCode with_a_length(258, {{'a', 1}, {256, 2}, {257, 2}});

    DeflateWriter repeat_past_the_end;
    // 97 lengths 0, 'a' 1, 158 lengths 0, the end of block 1, and three lengths 0 for one distance.
    dynamic_block_header(repeat_past_the_end, 257, 1, {{18, 86}, {1}, {18, 127}, {18, 9}, {1}, {17, 0}});
    two_literals.put(repeat_past_the_end, 'a');
    two_literals.put(repeat_past_the_end, 256);

    DeflateWriter unassigned_distance;
    const HuffmanCode one_distance(1, {{0, 1}});
    dynamic_block_header(unassigned_distance, 258, 1, steps_of(with_a_length, one_distance));
    with_a_length.put(unassigned_distance, 'a');
    with_a_length.put(unassigned_distance, 257);
    unassigned_distance.code(1, 1);
    with_a_length.put(unassigned_distance, 256);

    DeflateWriter unassigned_literal_length;
    dynamic_block_header(unassigned_literal_length, 257, 1,
                         steps_of(HuffmanCode(257, {{256, 1}}), HuffmanCode(1, {})));
    unassigned_literal_length.code(1, 1);

    DeflateWriter no_distance_code;
    dynamic_block_header(no_distance_code, 258, 1, steps_of(with_a_length, HuffmanCode(1, {})));
    with_a_length.put(no_distance_code, 'a');
    with_a_length.put(no_distance_code, 257);
    no_distance_code.code(0, 1);
    with_a_length.put(no_distance_code, 256);

    return {
        {"288 literal/length codes",
         dynamic_block(HuffmanCode(288, {{'a', 1}, {256, 1}}), two_distances, {'a', 'a', 256}, "aa"), "aa"},
        {"31 distance codes", dynamic_block(two_literals, HuffmanCode(31, {{0, 1}, {1, 1}}), {'a', 'a', 256}, "aa"),
         "aa"},
        {"a code length repeat past the last code", repeat_past_the_end.zlib("a"), "a"},
        {"distance symbol 30", fixed_distance(30), std::string(50003, 'a')},
        {"distance symbol 31", fixed_distance(31), std::string(50003, 'a')},
        {"the free code of a one-code distance table", unassigned_distance.zlib("aaaa"), "aaaa"},
        {"the free code of a one-code literal/length table", unassigned_literal_length.zlib(""), ""},
        {"a distance code from a table of none", no_distance_code.zlib("aaaa"), "aaaa"},
    };
}

// Such data decodes as libdeflate decodes it whatever follows the Flate step and whoever decodes it:
// the whole-buffer inflate, the Flate stage given the data whole (alone, before another step, for a
// prefix) or in pieces (after another step), and with the decoded bytes over the cap, DecodeLimit
// each time. Should a libdeflate release refuse a case, this test says so, and zlib's error is the
// answer.
TEST(WholeInflateTest, MalformedBlocksThatLibdeflateDecodesDecodeAsItDecodesThemEverywhere)
{
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    const std::vector<FilterStep> flate_then_hex{{"FlateDecode", {}}, {"ASCIIHexDecode", {}}};
    const std::vector<FilterStep> hex_then_flate{{"ASCIIHexDecode", {}}, {"FlateDecode", {}}};
    const std::vector<FilterStep> hex{{"ASCIIHexDecode", {}}};
    for (const MalformedCase& test : malformed_cases()) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(libdeflate_output(test.data) == test.libdeflate_output);
        std::string out;
        EXPECT_TRUE(inflate_whole(test.data, no_limit, out));
        EXPECT_TRUE(out == test.libdeflate_output);

        for (const DecodeOptions options : {DecodeOptions{}, DecodeOptions{.whole_buffer_inflate = false}}) {
            ASSERT_TRUE(decode_filters(flate, test.data, no_limit, out, options));
            EXPECT_TRUE(out == test.libdeflate_output);
            ASSERT_TRUE(decode_filters(hex_then_flate, test::hex_encode(test.data), no_limit, out, options));
            EXPECT_TRUE(out == test.libdeflate_output);
            std::string expected_hex;
            ASSERT_TRUE(decode_filters(hex, test.libdeflate_output, no_limit, expected_hex));
            ASSERT_TRUE(decode_filters(flate_then_hex, test.data, no_limit, out, options));
            EXPECT_TRUE(out == expected_hex);
            ASSERT_TRUE(decode_filters_prefix(flate, test.data, 3, no_limit, out, options));
            EXPECT_TRUE(out == test.libdeflate_output.substr(0, 3));
        }
        if (!test.libdeflate_output.empty()) {
            const std::size_t small = test.libdeflate_output.size() - 1;
            for (const auto& [steps, data] : {std::pair{flate, test.data},
                                              std::pair{hex_then_flate, test::hex_encode(test.data)}}) {
                const auto capped = decode_filters(steps, data, small, out);
                ASSERT_FALSE(capped);
                EXPECT_EQ(capped.error().kind, ErrorKind::DecodeLimit);
            }
        }
        test::expect_both_inflates_agree(
            [&](std::string& decoded, DecodeOptions options) {
                return decode_filters(flate, test.data, no_limit, decoded, options);
            });
    }
}

// Corrupt block data after a stored block of `prefix`, of kinds for which zlib words its error each
// its own way, and which libdeflate refuses too; `asks_libdeflate`: zlib's words do not say that
// libdeflate refuses it as well (libdeflate decodes some malformed code tables), so the Flate stage
// asks it.
struct CorruptCase {
    std::string name;
    std::string data;
    bool asks_libdeflate;
};

std::vector<CorruptCase> corrupt_after(const std::string& prefix)
{
    std::vector<CorruptCase> cases;
    const auto add = [&](std::string name, bool asks_libdeflate, auto&& corrupt) {
        DeflateWriter out;
        out.stored_block(prefix);
        corrupt(out);
        cases.push_back({std::move(name), out.zlib(prefix), asks_libdeflate});
    };
    add("a block of the reserved type", false, [](DeflateWriter& out) { out.bits(0b111, 3); });
    add("a stored block whose lengths disagree", false, [](DeflateWriter& out) {
        out.bits(1, 8);  // the last block, stored, up to the byte boundary
        out.bits(5, 16);
        out.bits(0, 16);
    });
    add("a distance before the start", false, [](DeflateWriter& out) {
        out.fixed_block_header();
        out.code(0b0000001, 7);  // length 3
        out.code(29, 5);
        out.bits(0, 13);  // distance 24,577
    });
    add("code length codes that overfill", true, [](DeflateWriter& out) {
        out.bits(0b101, 3);
        out.bits(0, 5);
        out.bits(0, 5);
        out.bits(19 - 4, 4);
        for (int code = 0; code < 19; ++code) {
            out.bits(1, 3);
        }
    });
    return cases;
}

// The Flate stage asks libdeflate about block data that zlib refuses unless zlib's refusal is one
// libdeflate makes as well: then the data is decoded once, and nothing is counted as discarded but
// what the steps before handed on, once. Where it asks, libdeflate's refusal is counted as discarded, at
// least as far as zlib got. zlib's error is the answer either way, the same with the data whole and
// in pieces.
TEST(WholeInflateTest, BlockDataErrorsAskLibdeflateUnlessItRefusesThemToo)
{
    const std::string prefix = sample().substr(0, 5000);
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    const std::vector<FilterStep> hex_then_flate{{"ASCIIHexDecode", {}}, {"FlateDecode", {}}};
    for (const auto& [name, data, asks_libdeflate] : corrupt_after(prefix)) {
        SCOPED_TRACE(name);
        ASSERT_EQ(libdeflate_output(data), "(refused)");
        const std::string hex = test::hex_encode(data);
        for (const auto& [steps, stored, handed_on] :
             {std::tuple{flate, data, std::size_t{0}}, std::tuple{hex_then_flate, hex, data.size()}}) {
            std::string out;
            std::size_t discarded = 0;
            const auto status = decode_filters(steps, stored, no_limit, out,
                                               DecodeOptions{.whole_buffer_inflate = false, .discarded_bytes = &discarded});
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().kind, ErrorKind::DecodeFailure);
            // Asking libdeflate decodes the steps before again to give it the data whole.
            EXPECT_EQ(discarded, asks_libdeflate ? 2 * handed_on + prefix.size() : handed_on);
        }
        test::expect_both_inflates_agree([&](std::string& decoded, DecodeOptions options) {
            return decode_filters(flate, data, no_limit, decoded, options);
        });
    }
}

// Sparse codes that zlib takes, used where they have codes: a single one-bit distance code, and
// no distance code in a block without copies.
std::vector<std::pair<std::string, std::string>> sparse_code_streams()
{
    const HuffmanCode with_a_length(258, {{'a', 1}, {256, 2}, {257, 2}});
    DeflateWriter one_distance;
    dynamic_block_header(one_distance, 258, 1, steps_of(with_a_length, HuffmanCode(1, {{0, 1}})));
    with_a_length.put(one_distance, 'a');
    with_a_length.put(one_distance, 257);
    one_distance.code(0, 1);
    with_a_length.put(one_distance, 256);
    const HuffmanCode two_literals(257, {{'a', 1}, {256, 1}});
    return {{one_distance.zlib("aaaa"), "aaaa"},
            {dynamic_block(two_literals, HuffmanCode(1, {}), {'a', 'a', 256}, "aa"), "aa"}};
}

std::string raw_deflate(std::string_view bytes, int level, int strategy, int memory_level)
{
    return deflated(bytes, level, -MAX_WBITS, memory_level, strategy);
}

// Bytes that compress little: a font program or an image more than text.
const std::string& binary_sample()
{
    static const std::string bytes = [] {
        std::string out;
        std::uint32_t state = 2463534242U;
        for (int index = 0; index < 60000; ++index) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            out.push_back(static_cast<char>(state % 5 == 0 ? state >> 8 : 'x' + state % 3));
        }
        return out;
    }();
    return bytes;
}

// zlib's output at every level and strategy, in blocks of 128 symbols or of thousands, of every block
// type: the whole-buffer inflate answers for all of it.
TEST(WholeInflateTest, AnswersForEverythingZlibWrites)
{
    std::vector<std::pair<std::string, std::string>> streams = sparse_code_streams();
    for (const std::string& bytes : {std::string(), std::string("a"), sample(), binary_sample()}) {
        for (const int level : {0, 1, 6, 9}) {
            for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
                for (const int memory_level : {1, 9}) {
                    streams.emplace_back(test::zlib_container(raw_deflate(bytes, level, strategy, memory_level), bytes),
                                         bytes);
                }
            }
        }
    }
    for (const auto& [data, bytes] : streams) {
        std::string out;
        ASSERT_TRUE(inflate_whole(data, no_limit, out)) << data.size();
        EXPECT_TRUE(out == bytes);
    }
}

// Compressor output damaged in a few bytes, mostly in the block headers, which libdeflate still
// decodes and zlib refuses in a few per cent of cases: each decodes to libdeflate's bytes, the same
// with the whole-buffer inflate and with the Flate stage alone.
TEST(WholeInflateTest, DamagedStreamsThatLibdeflateDecodesDecodeTheSameEitherWay)
{
    std::mt19937 random(20261216);
    std::vector<std::string> originals;
    for (const std::string* bytes : {&sample(), &binary_sample()}) {
        for (const int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
            for (const int memory_level : {1, 8}) {
                originals.push_back(raw_deflate(bytes->substr(0, 300 + random() % 8000), 6, strategy, memory_level));
            }
        }
    }
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    std::string output(std::size_t{1} << 16, '\0');
    int decoded = 0;
    int refused_by_zlib = 0;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        std::string damaged = originals[random() % originals.size()];
        for (unsigned edit = 0, edits = 1 + random() % 3; edit < edits; ++edit) {
            const std::size_t within = random() % 2 == 0 ? std::min<std::size_t>(damaged.size(), 64) : damaged.size();
            damaged[random() % within] ^= static_cast<char>(1U << (random() % 8));
        }
        std::size_t consumed = 0;
        std::size_t produced = 0;
        if (libdeflate_deflate_decompress_ex(decompressor.get(), damaged.data(), damaged.size(), output.data(),
                                             output.size(), &consumed, &produced) != LIBDEFLATE_SUCCESS) {
            continue;
        }
        ++decoded;
        const std::string data = test::zlib_container(std::string_view(damaged).substr(0, consumed),
                                                      std::string_view(output).substr(0, produced));
        SCOPED_TRACE(attempt);
        test::expect_both_inflates_agree(
            [&](std::string& out, DecodeOptions options) { return decode_filters(flate, data, no_limit, out, options); });
        std::string out;
        ASSERT_TRUE(decode_filters(flate, data, no_limit, out));
        EXPECT_TRUE(out == std::string_view(output).substr(0, produced));
        uLongf zlib_size = static_cast<uLongf>(output.size());
        std::string zlib_output(output.size(), '\0');
        refused_by_zlib += uncompress(reinterpret_cast<Bytef*>(zlib_output.data()), &zlib_size,
                                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) !=
                           Z_OK;
    }
    EXPECT_GT(decoded, 500);
    EXPECT_GT(refused_by_zlib, 10);
}

// The choice of decoder belongs to the one call: the whole-buffer inflate still answers after it.
TEST(WholeInflateTest, TheFlateStageChosenForOneCallLeavesTheWholeBufferInflateOn)
{
    const std::string data = test::flate_encode(sample());
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    std::string out;
    ASSERT_TRUE(decode_filters(flate, data, sample().size(), out, DecodeOptions{.whole_buffer_inflate = false}));
    EXPECT_TRUE(out == sample());
    EXPECT_TRUE(inflate_whole(data, sample().size(), out));
    EXPECT_TRUE(out == sample());
}

TEST(WholeInflateTest, ChainsWithAPredictorOrLaterStepsDecodeTheSame)
{
    const std::string predicted = test::png_predict(sample(), 16, 1, 4);
    const FilterParams png{.predictor = 12, .colors = 1, .bits_per_component = 8, .columns = 16};
    const std::string hex_text = test::flate_encode(sample().substr(0, 4000) + ">");
    const std::string inner = test::flate_encode(sample());
    const std::string short_inner = test::flate_encode(sample().substr(0, 100));
    struct ChainCase {
        std::vector<FilterStep> steps;
        std::string data;
        std::size_t max_output;
    };
    const std::vector<ChainCase> chains{
        {{{"FlateDecode", png}}, test::flate_encode(predicted), sample().size()},
        {{{"FlateDecode", png}}, test::flate_encode(predicted), sample().size() - 1},
        {{{"FlateDecode", png}}, test::flate_encode(predicted.substr(0, predicted.size() - 7)), sample().size()},
        {{{"Crypt", {}}, {"FlateDecode", {}}, {"FlateDecode", {}}}, test::flate_encode(test::flate_encode(sample())),
         sample().size()},
        // Flate twice and more, decoded a step at a time when every step inflates whole.
        {{{"FlateDecode", {}}, {"FlateDecode", {}}}, test::flate_encode(test::flate_encode(sample())), sample().size()},
        {{{"FlateDecode", {}}, {"FlateDecode", {}}}, test::flate_encode(test::flate_encode(sample())),
         sample().size() - 1},
        {{{"FlateDecode", {}}, {"FlateDecode", {}}, {"FlateDecode", {}}},
         test::flate_encode(test::flate_encode(test::flate_encode(sample()))), sample().size()},
        {{{"FlateDecode", {}}, {"FlateDecode", {}}}, test::flate_encode(inner.substr(0, inner.size() / 2)),
         sample().size()},
        {{{"FlateDecode", {}}, {"FlateDecode", {}}}, test::flate_encode(inner).substr(0, 40), sample().size()},
        // What follows the inner data makes the step between longer than the cap, not the output.
        {{{"FlateDecode", {}}, {"FlateDecode", {}}}, test::flate_encode(short_inner + std::string(300, 'x')), 100},
        {{{"FlateDecode", {}}, {"FlateDecode", png}}, test::flate_encode(test::flate_encode(predicted)),
         sample().size()},
        {{{"FlateDecode", {}}, {"ASCIIHexDecode", {}}}, hex_text, 100},
        {{{"FlateDecode", {}}, {"RunLengthDecode", {}}}, test::flate_encode("\x02" "abc\x80" "ignored"), 10},
    };
    for (const ChainCase& chain : chains) {
        test::expect_both_inflates_agree(
            [&](std::string& out, DecodeOptions options) {
                return decode_filters(chain.steps, chain.data, chain.max_output, out, options);
            });
    }
}

std::vector<std::filesystem::path> fixture_documents()
{
    std::vector<std::filesystem::path> documents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSIK_FIXTURE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
            documents.push_back(entry.path());
        }
    }
    return documents;
}

TEST(WholeInflateTest, EveryFixtureStreamDecodesTheSameEitherWay)
{
    // Large enough for every fixture stream, small enough that a few fail on the cap.
    constexpr std::size_t cap = std::size_t{1} << 20;
    std::size_t streams = 0;
    for (const auto& path : fixture_documents()) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>());
        const auto document = load_document(bytes, LoadOptions{.strict = false, .max_decoded_size = 1 << 26});
        if (!document) {
            continue;
        }
        for (const IndirectObject& object : document->objects()) {
            const std::optional<Stream> stream = object.object.as_stream();
            if (!stream) {
                continue;
            }
            ++streams;
            test::expect_both_inflates_agree(
                [&](std::string& out, DecodeOptions options) {
                    return document->decode_stream(*stream, cap, out, options);
                });
        }
    }
    EXPECT_GT(streams, 200U);
}

}  // namespace
}  // namespace tessik::pdf
