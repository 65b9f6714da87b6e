// The whole-buffer inflate: what it answers itself, what it leaves to the Flate stage, and that every
// stream of every fixture document decodes the same either way.
#include "both_inflates.hpp"
#include "filter_encoders.hpp"

#include <tessik/pdf/document.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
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

std::string compressed_with_dictionary(std::string_view bytes)
{
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    const std::string dictionary = "0 Td (line ) Tj";
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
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
        test::expect_both_inflates_agree([&](std::string& decoded) {
            const std::vector<FilterStep> steps{{"FlateDecode", {}}};
            return decode_filters(steps, whole_case.data, whole_case.max_size, decoded);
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

std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
    }
    return bytes;
}

// Malformed block data that no compressor writes, which libdeflate decodes where zlib fails: the
// one difference between the two inflates. Should a libdeflate release close it, this test says so.
TEST(WholeInflateTest, DecodesSomeMalformedBlocksThatTheStreamingInflateRefuses)
{
    // A dynamic block whose code-length repeat runs past the last code, holding "a".
    const std::string repeat_past_the_end = from_hex("789c05e0010900000080206cf5ff094f0800620062");
    // 40,000 stored bytes "a", then a fixed block copying three of them from distance symbol 30.
    const std::string distance_symbol_30 =
        from_hex("789c00409cbf63") + std::string(40000, 'a') + from_hex("033e000000fd3938d9");
    const std::vector<FilterStep> steps{{"FlateDecode", {}}};
    for (const auto& [data, message] :
         {std::pair{repeat_past_the_end, "corrupt Flate data: invalid bit length repeat"},
          std::pair{distance_symbol_30, "corrupt Flate data: invalid distance code"}}) {
        std::string out;
        EXPECT_TRUE(decode_filters(steps, data, no_limit, out));
        const filter_stages::StreamingInflateOnly streaming_only;
        const auto streamed = decode_filters(steps, data, no_limit, out);
        ASSERT_FALSE(streamed);
        EXPECT_EQ(streamed.error().message, message);
    }
}

TEST(WholeInflateTest, StreamingOnlyDeclinesEverythingOnThisThread)
{
    const std::string data = test::flate_encode(sample());
    std::string out;
    {
        const filter_stages::StreamingInflateOnly streaming_only;
        EXPECT_FALSE(inflate_whole(data, sample().size(), out));
    }
    EXPECT_TRUE(inflate_whole(data, sample().size(), out));
}

TEST(WholeInflateTest, ChainsWithAPredictorOrLaterStepsDecodeTheSame)
{
    const std::string predicted = test::png_predict(sample(), 16, 1, 4);
    const FilterParams png{.predictor = 12, .colors = 1, .bits_per_component = 8, .columns = 16};
    const std::string hex_text = test::flate_encode(sample().substr(0, 4000) + ">");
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
        {{{"FlateDecode", {}}, {"ASCIIHexDecode", {}}}, hex_text, 100},
        {{{"FlateDecode", {}}, {"RunLengthDecode", {}}}, test::flate_encode("\x02" "abc\x80" "ignored"), 10},
    };
    for (const ChainCase& chain : chains) {
        test::expect_both_inflates_agree(
            [&](std::string& out) { return decode_filters(chain.steps, chain.data, chain.max_output, out); });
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
                [&](std::string& out) { return document->decode_stream(*stream, cap, out); });
        }
    }
    EXPECT_GT(streams, 200U);
}

}  // namespace
}  // namespace tessik::pdf
