#include <tessik/pdf/content.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "piece_mix.hpp"
#include "../../fuzz/content_fuzz_body.hpp"

namespace tessik::pdf {
namespace {

std::vector<std::string> operators(std::span<const ContentOperation> operations)
{
    std::vector<std::string> texts;
    for (const ContentOperation& operation : operations) {
        texts.emplace_back(operation.operator_text);
    }
    return texts;
}

TEST(ContentDecoderTest, OperatorsTakeTheOperandsWrittenBeforeThem)
{
    const std::string bytes =
        "q 1 0 0 1 72.5 720 cm % a comment\n"
        "BT /F1 12 Tf (Hello\\051) Tj [(A) -250 <4243>] TJ ET Q\n"
        "/Span <</MCID 0 /Alt (x)>> BDC EMC true false null xyz 1 0 R BI /A#20B d0";
    ContentDecoder decoder;
    auto operations = decoder.decode(bytes);
    ASSERT_TRUE(operations) << operations.error().message;
    EXPECT_EQ(operators(*operations), (std::vector<std::string>{"q", "cm", "BT", "Tf", "Tj", "TJ", "ET", "Q", "BDC", "EMC",
                                                                "xyz", "R", "BI", "d0"}));
    const auto& ops = *operations;
    EXPECT_EQ(ops[0].operands.size(), 0u);
    EXPECT_EQ(std::vector<Object>(ops[1].operands.begin(), ops[1].operands.end()),
              (std::vector<Object>{1, 0, 0, 1, 72.5f, 720}));
    EXPECT_EQ(ops[3].operands[0], Object(Name{"F1"}));
    EXPECT_EQ(ops[4].operands[0], Object(String{"Hello)", false}));
    const std::vector<Object> shown{Object(String{"A", false}), -250, Object(String{"BC", true})};
    EXPECT_EQ(ops[5].operands[0], Object(Array(shown)));
    ASSERT_EQ(ops[8].operands.size(), 2u);
    EXPECT_EQ(ops[8].operands[1].as_dictionary()->find("MCID")->as_integer(), 0);
    EXPECT_EQ(std::vector<Object>(ops[10].operands.begin(), ops[10].operands.end()),
              (std::vector<Object>{true, false, Object()}));
    // No references in content: "1 0 R" is two integers and the operator R.
    EXPECT_EQ(std::vector<Object>(ops[11].operands.begin(), ops[11].operands.end()), (std::vector<Object>{1, 0}));
    EXPECT_EQ(ops[13].operands[0], Object(Name{"A B"}));
}

TEST(ContentDecoderTest, EmptyDataAndTrailingOperandsGiveNoOperation)
{
    ContentDecoder decoder;
    for (const std::string_view bytes : {"", "  % only a comment", "1 2 3", "[1 2] (x) /N"}) {
        auto operations = decoder.decode(bytes);
        ASSERT_TRUE(operations) << bytes << ": " << operations.error().message;
        EXPECT_TRUE(operations->empty()) << bytes;
    }
    auto split = decoder.decode("q 1 0 0 1 0 0 cm 0 0 1");
    ASSERT_TRUE(split);
    EXPECT_EQ(operators(*split), (std::vector<std::string>{"q", "cm"}));
}

TEST(ContentDecoderTest, RefusalRules)
{
    struct Case {
        std::string_view bytes;
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"(unterminated Tj", ErrorKind::Syntax},
        {"<4G> Tj", ErrorKind::Syntax},
        {"<41 Tj", ErrorKind::Syntax},
        {"q ) Q", ErrorKind::Syntax},
        {"q > Q", ErrorKind::Syntax},
        {"1 2 ] TJ", ErrorKind::Syntax},
        {"/P >> BDC", ErrorKind::Syntax},
        {"{ 1 } q", ErrorKind::Syntax},
        {"[(a) -5 (b) TJ", ErrorKind::Syntax},
        {"[(a) Tj] TJ", ErrorKind::Syntax},
        {"/P << 1 2 >> BDC", ErrorKind::Syntax},
        {"/P << /A 1 BDC", ErrorKind::Syntax},
        {"BI /W 1 /H 1 ID \x01\x02 EI", ErrorKind::Syntax},
        {std::string_view("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                           "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                           "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["),
         ErrorKind::LimitExceeded},
    };
    ContentDecoder decoder;
    for (const Case& refused : cases) {
        auto operations = decoder.decode(refused.bytes);
        ASSERT_FALSE(operations) << refused.bytes;
        EXPECT_EQ(operations.error().kind, refused.kind) << refused.bytes << ": " << operations.error().message;
        EXPECT_TRUE(operations.error().message.starts_with("content stream: ")) << operations.error().message;
    }
    // A refusal leaves the decoder usable.
    auto after = decoder.decode("0 g");
    ASSERT_TRUE(after);
    EXPECT_EQ(operators(*after), std::vector<std::string>{"g"});
}

TEST(ContentDecoderTest, ReuseStartsFromNothing)
{
    ContentDecoder decoder;
    std::string large;
    for (int index = 0; index < 20000; ++index) {
        large += "/Name#20" + std::to_string(index) + " (str\\" + "n) " + std::to_string(index) + " Do\n";
    }
    auto first = decoder.decode(large);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 20000u);
    EXPECT_EQ((*first)[19999].operands[0], Object(Name{"Name 19999"}));
    EXPECT_EQ((*first)[19999].operands[1], Object(String{"str\n", false}));

    auto second = decoder.decode("/Name#20X 1 Do");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].operands.size(), 2u);
    EXPECT_EQ((*second)[0].operands[0], Object(Name{"Name X"}));
}

// Each operation as text: its operator and the operands' values, for comparing whole streams.
std::vector<std::string> described(std::span<const ContentOperation> operations)
{
    std::vector<std::string> texts;
    for (const ContentOperation& operation : operations) {
        std::string text(operation.operator_text);
        for (const Object& operand : operation.operands) {
            if (const auto name = operand.as_name()) {
                text += " /" + std::string(*name);
            } else if (const auto string = operand.as_string()) {
                text += " (" + std::string(string->bytes) + ")";
            } else if (const auto array = operand.as_array()) {
                text += " [" + std::to_string(array->size()) + "]";
            } else if (const auto integer = operand.as_integer()) {
                // Appended: GCC 12 at -O3 wrongly warns (-Wrestrict) about " " + std::to_string(...).
                text.append(" ").append(std::to_string(*integer));
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<std::string> streamed(ContentDecoder& decoder)
{
    std::vector<std::string> texts;
    for (auto batch = decoder.next_batch(); !batch.empty(); batch = decoder.next_batch()) {
        EXPECT_LE(batch.size(), ContentDecoder::batch_operations);
        for (std::string& text : described(batch)) {
            texts.push_back(std::move(text));
        }
    }
    return texts;
}

TEST(ContentDecoderTest, BatchesHandOutTheOperationsOfDecode)
{
    // Short streams come in one batch; longer ones in several, with a batch ending exactly at
    // the end and operands left over at the end dropped as decode() drops them.
    const std::string unit = "/F#201 12 Tf [(a\\051) -250 (b)] TJ 7 ";
    for (const std::size_t units : {std::size_t{3}, ContentDecoder::batch_operations / 2,
                                    ContentDecoder::batch_operations + 1, 3 * ContentDecoder::batch_operations / 2}) {
        std::string bytes;
        for (std::size_t index = 0; index < units; ++index) {
            bytes += unit;
        }
        ContentDecoder whole;
        const auto decoded = whole.decode(bytes);
        ASSERT_TRUE(decoded);
        ContentDecoder decoder;
        ASSERT_TRUE(decoder.start(bytes));
        const std::vector<std::string> batched = streamed(decoder);
        EXPECT_EQ(batched.size(), 2 * units);
        EXPECT_EQ(batched, described(*decoded)) << units;
        EXPECT_TRUE(decoder.next_batch().empty());
    }
}

TEST(ContentDecoderTest, RepeatedDictionariesAreReadAgainInEveryBatch)
{
    // A dictionary spelled as the one before it is that one again, within a batch and across
    // batch ends; one that merely starts alike is read for itself.
    const std::vector<std::string_view> units = {
        "/P <</MCID 0>> BDC EMC ",
        "/P <</MCID 0>> BDC /P <</MCID 01>> BDC /P <</MCID 0>>BDC ",
        "<</A 1>> <</A 1>> <</A 1 /B 2>> BDC <</A 1>>> BDC ",
        "<</A 1>> BDC <</A 1>>] BDC ",
        "<</A#20B (x)>> <</A#20B (x)>> <</A#20B (x)\n>> q ",
    };
    for (const std::string_view unit : units) {
        std::string bytes;
        for (int repeat = 0; repeat < 5; ++repeat) {
            bytes += unit;
        }
        for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{100}}) {
            const auto difference = fuzz::content_decoding_difference(bytes, batch);
            EXPECT_FALSE(difference) << *difference << " for: " << unit;
        }
    }
}

TEST(ContentDecoderTest, OperationsKeepTheirOperandsWhenTheOperandListMoves)
{
    // On a thread of its own the decoder's lists start empty, so that the operand list moves to
    // larger storage while a batch's operations are read: each operation still has its operands.
    std::string bytes;
    for (int operation = 0; operation < 300; ++operation) {
        bytes += fmt::format("{} {} {} m ", operation, operation + 1, operation + 2);
    }
    std::vector<std::string> batched;
    std::thread([&] {
        ContentDecoder decoder;
        if (decoder.start(bytes)) {
            batched = streamed(decoder);
        }
    }).join();
    ContentDecoder whole;
    const auto decoded = whole.decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(batched.size(), 300u);
    EXPECT_EQ(batched, described(*decoded));
    EXPECT_EQ((*decoded)[299].operands[2], Object(301));
}

TEST(ContentDecoderTest, StartRefusesBeforeAnyBatch)
{
    std::string bytes;
    for (std::size_t index = 0; index < ContentDecoder::batch_operations + 10; ++index) {
        bytes += "0 g ";
    }
    ContentDecoder decoder;
    for (const std::string_view refused : {"1 2 ] TJ", "[[[[ TJ"}) {
        const auto started = decoder.start(bytes + std::string(refused));
        ASSERT_FALSE(started) << refused;
        EXPECT_TRUE(started.error().message.starts_with("content stream: "));
        EXPECT_TRUE(decoder.next_batch().empty());
    }
    // The decoder is usable again after a refusal.
    ASSERT_TRUE(decoder.start("q Q"));
    EXPECT_EQ(streamed(decoder), (std::vector<std::string>{"q", "Q"}));
}

TEST(ContentDecoderTest, AgreesWithTokenByTokenReadings)
{
    // Pieces of ordinary content and of every token class, malformed ones and the numbers the
    // decoder's own scanning hands to the general tokenizer (beyond 18 integer or 15 real digits).
    const std::vector<std::string> pieces = {
        "q", "Q", "cm", "Tf", "TJ", "BDC", "ID", "true", "false", "null", "xyz", "R", "d0", "T*", "'", "\"",
        "0", "-0", "+7", "-250", "72.5", "-.5", ".5", "5.", "-0.0", ".", "+", "-", "1.2.3", "12abc", "1-", "+-1",
        "999999999999999999", "9999999999999999999", "-9223372036854775808", "92233720368547758070",
        "123456789012345", "1234567890123456", "0.00000000000001", "1234567890.12345", "12345678901.234567",
        "0.1234567890123456", "-123456789012345.6", "9007199254740993.", "1234567", "12345678", "-0000000.0000000",
        "0.1234567", ".12345678", "7654321.1234567", "12345678.5", "5.12345678", "/x#41", "(a\rb)", "(a\\\\b)",
        "0." + std::string(50, '0') + "1", std::string(45, '9') + ".5", std::string(400, '9') + ".", "00000000000000000000001",
        "/", "/F1", "/A#20B", "/A#2", "/#", "/a/b", "/ID", "BI", "/Name%comment\n",
        "(", ")", "(a)", "(a\\)b)", "(nested (paren) s)", "(\\0533\r\n)", "<", ">", "<>", "<41 42>", "<4G>",
        "<<", ">>", "<< /K 1 >>", "<< /K >>", "<< 1 2 >>", "<</A 1/A 2/B#20 true/C null>>", "<< /A /B /C (s) /D <41> >>",
        "<< /K [1] >>", "<< /K << /L 2 >> >>", "<< /K false /L xyz >>", "[", "]", "[1 (a) /N [true] << /D null >>]", "[ID]",
        "[xyz]", "{", "}", "%", "% comment\n", "\n", "\r", " ", " ", "\t", std::string(1, '\0'), "\f",
    };
    test::PieceMix mix(2463534242U);
    const auto random = [&](std::uint32_t below) { return mix.below(below); };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = mix.next(pieces, 60);
        // A few mutated bytes: digits, delimiters and anything else, also at the very end.
        for (std::uint32_t mutation = random(4); mutation > 0 && !bytes.empty(); --mutation) {
            const std::size_t at = random(static_cast<std::uint32_t>(bytes.size()));
            const std::uint32_t how = random(3);
            if (how == 0) {
                bytes.erase(at, 1);
            } else {
                const char byte = static_cast<char>(random(2) == 0 ? "0.-+/()<>[]e#%"[random(14)] : random(256));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(how == 1 ? at : bytes.size()), byte);
            }
        }
        const auto difference = fuzz::content_decoding_difference(bytes, 1 + random(4));
        ASSERT_FALSE(difference) << *difference << " for: " << bytes;
    }
}

TEST(ContentDecoderTest, NumbersOfEveryDigitCountAgreeWithTheTokenizer)
{
    // The decoder reads unsigned numbers with up to seven digits on either side of the point digit
    // by digit, other runs of up to seven digits a word at a time and longer ones digit by digit
    // again: every count on either side of the point, signed or not, with each kind of byte after
    // the number and with the number at the very end of the data, where fewer than eight bytes remain.
    const std::string digits = "9081726354";
    const std::vector<std::string_view> signs = {"", "-", "+"};
    const std::vector<std::string_view> endings = {"", " ", "\n", "/", "(", "[", "<", "%", ")", "x", ".", "5e", "#"};
    for (std::size_t before = 0; before <= 9; ++before) {
        for (std::size_t after = 0; after <= 9; ++after) {
            for (const bool point : {false, true}) {
                if (!point && after > 0) {
                    continue;
                }
                for (const std::string_view sign : signs) {
                    std::string number(sign);
                    number += digits.substr(0, before);
                    if (point) {
                        number += '.' + digits.substr(10 - after, after);
                    }
                    for (const std::string_view ending : endings) {
                        for (const std::string_view operation : {"", " d"}) {
                            const std::string bytes = number + std::string(ending) + std::string(operation);
                            const auto difference = fuzz::content_decoding_difference(bytes, 1);
                            ASSERT_FALSE(difference) << *difference << " for: " << bytes;
                        }
                    }
                }
            }
        }
    }
}

TEST(ContentDecoderTest, LiteralStringsOfEveryLengthAgreeWithTheTokenizer)
{
    // The first bytes of a literal string are looked at one by one and the rest searched: each
    // byte that ends a plain run (a parenthesis, a backslash, a CR) at every place on either side
    // of that edge, with the string closed, closed later or left open at the end of the data.
    const std::vector<std::string_view> stops = {")", "(", "\\", "\\)", "\r", "\r\n"};
    const std::vector<std::string_view> endings = {")", ") Tj", "))", ""};
    for (std::size_t before = 0; before <= 20; ++before) {
        for (const std::string_view stop : stops) {
            for (const std::string_view ending : endings) {
                const std::string bytes = "(" + std::string(before, 'a') + std::string(stop) + "b" + std::string(ending);
                const auto difference = fuzz::content_decoding_difference(bytes, 1);
                ASSERT_FALSE(difference) << *difference << " for: " << bytes;
            }
        }
    }
}

TEST(ContentDecoderTest, BatchedRefusalsMatchDecodeOnLongStreams)
{
    // Past the first batch the rest is checked without building objects; each case is refused
    // (or accepted) there as decode() does, with the same message.
    const std::string prefix = [] {
        std::string text;
        for (int operation = 0; operation < 40; ++operation) {
            text += "[(a) 1 <41> << /K [/N 2.5] >>] /F 3 Tf ";
        }
        return text;
    }();
    const std::vector<std::string_view> tails = {
        "", "1 2 3", "[(a)] TJ", "<< /A << /B [1 2 <<>>] >> >> BDC", "[true false null -1 .5] d",
        "<< /A 1 >> ID", "[ID] TJ", "[xyz] TJ", "<< /A >> BDC", "<< (k) 1 >> BDC", "<< /A 1 /B >> q", "[1 2 >> q",
        "<< /A ] q", "(unterminated", "<41", "<4G> Tj", ")", ">", "}", "{", "]", ">>", "[[[ q", "<< /A [ q",
        "[1.2.3] q", "[+] q", "[/a#20b (x\\)) <4 1>] TJ", "% comment [ \n q", "<< /K 1 % >> \n >> q",
        "ID", "xID ID", "[ 1 % ]\n ] q", "/ID Do /A/ID q BID IDx (ID) % ID\n <49>ID",
        // The prefix's array again, and then what it cannot be followed by.
        "[(a) 1 <41> << /K [/N 2.5] >>]] q", "[(a) 1 <41> << /K [/N 2.5] >>]>> q", "[(a) 1 <41> << /K [/N 2.5] >>] ID",
        "(a) Tj (a) Tj (a)) Tj", "(a) Tj (a) Tj (a", "(a\\) Tj (a\\) Tj) Tj",
    };
    for (const std::string_view tail : tails) {
        const std::string bytes = prefix + std::string(tail);
        for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{80}}) {
            const auto difference = fuzz::content_decoding_difference(bytes, batch);
            EXPECT_FALSE(difference) << *difference << " for: " << tail;
        }
    }
    // The keyword ID and the look-alikes passed over at each place within a step of sixteen bytes,
    // and strings repeated with their last bytes changed, or cut short at the end.
    std::vector<std::string> placed;
    for (std::size_t pad = 0; pad <= 17; ++pad) {
        const std::string spaces(pad, ' ');
        for (const std::string_view tail : {"q ID", "/MCID 0 d0 I D IDx xID ID", "(I)D I\nD <49>ID"}) {
            placed.push_back(spaces + std::string(tail));
        }
    }
    for (const std::size_t length : {14, 15, 16, 17}) {
        const std::string string = "(" + std::string(length - 2, 'a') + ")";
        std::string changed = string;
        changed[length - 2] = 'b';
        placed.push_back(string + " Tj " + string + " Tj " + changed + " Tj " + string + ") Tj");
        placed.push_back(string + " Tj " + string + " Tj " + string.substr(0, length - 1));
        placed.push_back(string + " Tj " + string.substr(0, length - 1) + "( Tj");
    }
    for (const std::string& tail : placed) {
        const auto difference = fuzz::content_decoding_difference(prefix + tail, 7);
        EXPECT_FALSE(difference) << *difference << " for: " << tail;
    }
    // Nesting deeper than the parser allows is refused after the first batch as well.
    for (const std::size_t depth : {max_object_nesting, max_object_nesting + 1}) {
        for (const std::string_view open : {"[", "<< /K "}) {
            std::string bytes = prefix;
            for (std::size_t level = 0; level < depth; ++level) {
                bytes += open;
            }
            for (std::size_t level = 0; level < depth; ++level) {
                bytes += open == "[" ? "]" : level == 0 ? "1 >>" : ">>";
            }
            bytes += " BDC";
            ContentDecoder decoder(3);
            EXPECT_EQ(decoder.start(bytes).has_value(), depth <= max_object_nesting) << open << depth;
            const auto difference = fuzz::content_decoding_difference(bytes, 3);
            EXPECT_FALSE(difference) << *difference << " at depth " << depth;
        }
    }
}

}  // namespace
}  // namespace tessik::pdf
