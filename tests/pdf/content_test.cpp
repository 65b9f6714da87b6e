#include <tessik/pdf/content.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessik::pdf
