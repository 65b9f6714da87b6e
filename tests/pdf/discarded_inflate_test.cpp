// The bytes that a decode produces and lets go, which it reports beside its output so that the work is
// paid for: what whole-buffer inflates that ran out of room filled, and what a failing one produced at
// least; and what one step of a chain handed the next, which may be four times the cap.
#include "filter_encoders.hpp"
#include "pdf_builder.hpp"

#include <tessik/pdf/document.hpp>
#include <tessik/pdf/filters.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tessik::pdf {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;
// The Flate stage passes its output on in chunks of up to this size; corrupt data drops the last.
constexpr std::size_t stage_chunk = std::size_t{64} << 10;

struct Decoded {
    bool succeeded = false;
    std::size_t output = 0;
    std::size_t discarded = 0;
};

Decoded decode(const std::vector<FilterStep>& steps, std::string_view data, bool whole_buffer_inflate = true)
{
    std::string out;
    std::size_t discarded = 0;
    const auto status = decode_filters(steps, data, 64 * mib, out,
                                       DecodeOptions{.whole_buffer_inflate = whole_buffer_inflate,
                                                     .discarded_bytes = &discarded});
    return Decoded{status.has_value(), out.size(), discarded};
}

// Intact data produces its output once. The whole-buffer inflate makes a first attempt in a buffer
// of a guessed size (the thread's kept buffer for data this small) and, where that runs out of room,
// a second with room for all the data can decode to; data that it refuses there is left to the
// Flate stage, which decodes it once more; zlib's refusal of the data after its output, a block of
// the reserved type that libdeflate refuses too, is the answer without a further decode.
TEST(DiscardedInflateTest, CountsWhatWholeBufferAttemptsLetGo)
{
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    const std::vector<FilterStep> flate_twice{{"FlateDecode", {}}, {"FlateDecode", {}}};
    const std::string small(1000, 'a');
    const std::string large(8 * mib, 'a');
    constexpr std::size_t first_attempt = mib;

    // Answered by the first attempt: nothing let go.
    const Decoded at_once = decode(flate, test::flate_encode(small));
    EXPECT_TRUE(at_once.succeeded);
    EXPECT_EQ(at_once.output, small.size());
    EXPECT_EQ(at_once.discarded, 0u);

    // Compressed far more than the first guess: only that attempt is let go.
    const Decoded grown = decode(flate, test::flate_encode(large));
    EXPECT_TRUE(grown.succeeded);
    EXPECT_EQ(grown.output, large.size());
    EXPECT_EQ(grown.discarded, first_attempt);

    // Corrupt after the output: both attempts are let go (the second, which does not say how far it
    // got, as at least the first's room), and the Flate stage's output is all.
    const Decoded broken = decode(flate, test::flate_encode_then_fail(large));
    EXPECT_FALSE(broken.succeeded);
    EXPECT_GE(broken.output, large.size() - stage_chunk);
    EXPECT_EQ(broken.discarded, 2 * first_attempt);

    // Intact data compressed twice: the step between is inflated once, and the last step's output
    // comes from its second attempt; the stages, which would hand the step between on again, never run.
    const std::string intact_inner = test::flate_encode(large);
    const Decoded chained_intact = decode(flate_twice, test::flate_encode(intact_inner));
    EXPECT_TRUE(chained_intact.succeeded);
    EXPECT_EQ(chained_intact.output, large.size());
    EXPECT_EQ(chained_intact.discarded, intact_inner.size() + first_attempt);

    // A chain of Flate steps counts the same way, with the step between: inflated at once and handed
    // on by the Flate stage, never decoded again.
    const std::string inner = test::flate_encode_then_fail(large);
    const Decoded chained = decode(flate_twice, test::flate_encode(inner));
    EXPECT_FALSE(chained.succeeded);
    EXPECT_GE(chained.output, large.size() - stage_chunk);
    EXPECT_EQ(chained.discarded, 2 * inner.size() + 2 * first_attempt);

    // The Flate stage alone lets nothing go.
    const Decoded streamed = decode(flate, test::flate_encode_then_fail(large), false);
    EXPECT_FALSE(streamed.succeeded);
    EXPECT_GE(streamed.output, large.size() - stage_chunk);
    EXPECT_EQ(streamed.discarded, 0u);
}

// Flate data whose output passes the cap fails with DecodeLimit. A caller that keeps the output's
// first bytes gets them, decoded by the Flate stage; one that drops them gets the failure from the
// whole-buffer inflate at once, nothing decoded again: only the attempts are let go.
TEST(DiscardedInflateTest, OutputPastTheCapFailsAtOnceWhenTheCallerDropsIt)
{
    constexpr std::size_t cap = 4 * mib;
    constexpr std::size_t first_attempt = mib;
    const std::string large(8 * mib, 'a');
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    const std::vector<FilterStep> flate_twice{{"FlateDecode", {}}, {"FlateDecode", {}}};
    const std::string inner = test::flate_encode(large);
    struct TooLarge {
        const char* name;
        const std::vector<FilterStep>* steps;
        std::string data;
        std::size_t between;  // what the steps between let go
    };
    const std::vector<TooLarge> cases{
        {"Flate", &flate, inner, 0},
        {"Flate twice", &flate_twice, test::flate_encode(inner), inner.size()},
    };
    for (const TooLarge& too_large : cases) {
        SCOPED_TRACE(too_large.name);
        for (const bool prefix_on_limit : {true, false}) {
            SCOPED_TRACE(prefix_on_limit ? "prefix kept" : "prefix dropped");
            std::string out;
            std::size_t discarded = 0;
            const auto status = decode_filters(
                *too_large.steps, too_large.data, cap, out,
                DecodeOptions{.discarded_bytes = &discarded, .prefix_on_limit = prefix_on_limit});
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().kind, ErrorKind::DecodeLimit);
            if (prefix_on_limit) {
                EXPECT_TRUE(out == large.substr(0, cap));
                EXPECT_GE(discarded, too_large.between + first_attempt + cap);
            } else {
                EXPECT_TRUE(out.empty());
                EXPECT_EQ(discarded, too_large.between + first_attempt + cap);
            }
        }
    }
}

// A step whose output the next step drops: whitespace before ASCIIHexDecode, empty stored blocks
// before Flate. Without a count between the steps it would run through any amount of data while the
// output stayed empty.
TEST(DiscardedInflateTest, CountsAndCapsWhatOneStepHandsTheNext)
{
    constexpr std::size_t cap = mib;
    // A step may hand the next four times the cap and a chunk: hexadecimal text is twice what it stands
    // for.
    constexpr std::size_t step_cap = 4 * cap + stage_chunk;
    const std::vector<FilterStep> flate_then_hex{{"FlateDecode", {}}, {"ASCIIHexDecode", {}}};
    const std::vector<FilterStep> flate_twice{{"FlateDecode", {}}, {"FlateDecode", {}}};
    std::string empty_stored_blocks;
    for (std::size_t written = 0; written < 16 * mib; written += 5) {
        empty_stored_blocks += std::string("\x00\x00\x00\xff\xff", 5);
    }
    empty_stored_blocks += std::string("\x01\x00\x00\xff\xff", 5);
    const std::string hex_text = "41424344>";
    struct ChainCase {
        const char* name;
        const std::vector<FilterStep>* steps;
        std::string data;
        bool fits;
        std::size_t passed;  // when it fits: what the first step handed on
    };
    const std::vector<ChainCase> cases{
        {"whitespace before ASCIIHexDecode", &flate_then_hex, test::flate_encode(std::string(16 * mib, ' ') + "41>"),
         false, 0},
        {"empty stored blocks before Flate", &flate_twice,
         test::flate_encode(test::zlib_container(empty_stored_blocks, "")), false, 0},
        {"hex text within the cap", &flate_then_hex, test::flate_encode(hex_text), true, hex_text.size()},
        {"Flate data within the cap", &flate_twice, test::flate_encode(test::flate_encode("abcd")), true,
         test::flate_encode("abcd").size()},
    };
    for (const ChainCase& chain : cases) {
        SCOPED_TRACE(chain.name);
        for (const bool whole_buffer_inflate : {true, false}) {
            std::string out;
            std::size_t discarded = 0;
            const auto status = decode_filters(*chain.steps, chain.data, cap, out,
                                               DecodeOptions{.whole_buffer_inflate = whole_buffer_inflate,
                                                             .discarded_bytes = &discarded});
            ASSERT_EQ(status.has_value(), chain.fits);
            if (chain.fits) {
                EXPECT_EQ(discarded, chain.passed);
                continue;
            }
            EXPECT_EQ(status.error().kind, ErrorKind::DecodeLimit);
            EXPECT_GE(discarded, step_cap);
            EXPECT_LE(discarded, step_cap + 2 * cap);
        }
        // A prefix stops at the same count.
        std::string prefix;
        std::size_t discarded = 0;
        const auto status = decode_filters_prefix(*chain.steps, chain.data, 5, cap, prefix,
                                                  DecodeOptions{.discarded_bytes = &discarded});
        EXPECT_EQ(status.has_value(), chain.fits);
        EXPECT_EQ(discarded, chain.fits ? chain.passed : step_cap);
    }
}

// The decoded size a stream's dictionary states (/DL, or the lengths of a font program's parts) is
// the whole-buffer inflate's first guess: data that compresses too well for the guess made from its
// length decodes in one pass at once. A statement that is wrong, false or no size at all changes
// nothing but the guess: the same output, and no memory held for a size the data never reached.
TEST(DiscardedInflateTest, TheDecodedSizeTheDictionaryStatesIsTheFirstGuess)
{
    // Text that compresses about tenfold: its output passes both the thread's kept buffer and four
    // times its compressed length.
    std::string text;
    for (int line = 0; text.size() < 2 * mib; ++line) {
        text += fmt::format("{} 0 0 {} re f % line {}\n", line % 997, line % 89, line);
    }
    const std::string data = test::flate_encode(text);
    ASSERT_GT(text.size(), 4 * data.size());
    const std::size_t size = text.size();

    struct Statement {
        const char* entries;
        bool one_pass;  // decodes in the first attempt, letting nothing go
    };
    const std::string exact = fmt::format("/DL {}", size);
    const std::string indirect = "/DL 9 0 R";
    const std::string font = fmt::format("/Length1 {}", size);
    const std::string type1 = fmt::format("/Length1 {} /Length2 {} /Length3 {}", size / 2, size / 2 - 512, 512);
    const std::string over = fmt::format("/DL {}", 3 * size);
    const std::string under = fmt::format("/DL {}", size / 2);
    const std::string beyond_any_data = fmt::format("/DL {}", data.size() * 2000);
    const std::vector<std::pair<std::string, bool>> statements{
        {"", false},
        {exact, true},
        {indirect, true},
        {font, true},
        {type1, true},
        // Larger than the output but within what the data could decode to: one pass too.
        {over, true},
        {under, false},
        {beyond_any_data, false},
        {"/DL 0", false},
        {"/DL -5", false},
        {"/DL 9223372036854775807", false},
        {"/DL (2000000)", false},
        {"/Length1 -1", false},
        {fmt::format("/DL -1 /Length1 {}", size), true},
    };
    for (const auto& [entries, one_pass] : statements) {
        SCOPED_TRACE(entries);
        test::PdfBuilder builder;
        const std::string file = builder.header()
                                     .object(1, 0, "<< /Type /Catalog >>")
                                     .stream(4, 0, "/Filter /FlateDecode " + entries, data)
                                     .object(9, 0, std::to_string(size))
                                     .xref_table("<< /Size 10 /Root 1 0 R >>")
                                     .build();
        const auto document = load_document(std::make_shared<const std::string>(file), LoadOptions{});
        ASSERT_TRUE(document) << document.error().message;
        const std::optional<Stream> stream = document->find(ObjectId{4, 0})->as_stream();
        ASSERT_TRUE(stream);
        std::string out;
        std::size_t discarded = 0;
        const auto status = document->decode_stream(*stream, 64 * mib, out, DecodeOptions{.discarded_bytes = &discarded});
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_TRUE(out == text);
        EXPECT_LE(out.capacity(), 2 * size);
        if (one_pass) {
            EXPECT_EQ(discarded, 0u);
        } else {
            EXPECT_GT(discarded, 0u);
        }
    }
}

}  // namespace
}  // namespace tessik::pdf
