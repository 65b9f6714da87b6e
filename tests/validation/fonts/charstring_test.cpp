/*
 * Runs small hand-written Type 2 charstrings through the evaluator and checks what comes back: the
 * width operand, the error, what is left of the budget and the path sent to a sink. Programs and
 * subroutines are built as owned bytes with charstring, n and op, then passed on as lists of
 * CharstringBytes. A call pushes the subroutine's index less the bias, so with the short lists
 * used here n(-107) calls entry 0.
 */
#include <tessik/fonts/charstring.hpp>

#include "font_program_builders.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessik::font_embedding {
namespace {

using namespace font_fixtures;

// Single-byte operators of the Type 2 format. Escaped operators have no constant: the cases write
// them as op(12) followed by the second byte, so op(12), op(24) is mul.
constexpr int hstem = 1;
constexpr int hlineto = 6;
constexpr int callsubr = 10;
constexpr int return_ = 11;
constexpr int endchar = 14;
constexpr int hstemhm = 18;
constexpr int hintmask = 19;
constexpr int rmoveto = 21;
constexpr int callgsubr = 29;
constexpr int hvcurveto = 31;

// The position in each list is the subroutine number once the bias has been added to the operand
// of the call.
struct Subroutines {
    std::vector<Bytes> global;
    std::vector<Bytes> local;
};

// Takes the budget by value, so what the evaluation leaves of it is lost to the caller. Tests that
// check the remainder call the evaluator directly.
std::expected<CharstringEvaluation, CharstringError> evaluate(const Bytes& program, const Subroutines& subrs = {},
                                                              std::size_t budget = default_charstring_operation_budget)
{
    std::vector<CharstringBytes> global(subrs.global.begin(), subrs.global.end());
    std::vector<CharstringBytes> local(subrs.local.begin(), subrs.local.end());
    DiscardCharstringCommands sink;
    return evaluate_type2_charstring(program, global, local, sink, budget);
}

// Which leading operand each first stack-clearing operator leaves as the width.
TEST(CharstringTest, FindsTheWidthOperand)
{
    struct Case {
        std::string name;
        Bytes program;
        Subroutines subrs;
        std::optional<double> width;
    };
    // The operands 10 20 make one stem, and 30 40 in front of hintmask count as a second one
    // without an operator of their own. Two stems need one mask byte, and the evaluator must skip
    // exactly that many to find the rmoveto.
    Bytes with_mask = charstring({n(10), n(20), op(hstemhm), n(30), n(40), op(hintmask)});
    with_mask.push_back(0x0b);  // the mask byte: a return if it were executed
    append(with_mask, charstring({n(5), n(6), op(rmoveto), op(endchar)}));
    // The prefix 255 starts a 16.16 number: 0x000A is 10, and 0xC000 / 65536 is 0.75.
    Bytes fixed_width{255, 0x00, 0x0A, 0xC0, 0x00};  // 10.75
    append(fixed_width, charstring({op(endchar)}));
    // A width is the operand left over at the first stack-clearing operator: rmoveto needs two,
    // stem operators take pairs, endchar takes none or four. So 7 1 2 rmoveto gives 7. The
    // arithmetic cases check that the width is taken from the computed stack: roll turns 1 2 3
    // into 3 1 2, which leaves 3 for the width, and ifelse picks 8 over 9 because 1 <= 2.
    const std::vector<Case> cases = {
        {"rmoveto with three", charstring({n(7), n(1), n(2), op(rmoveto), op(endchar)}), {}, 7},
        {"rmoveto with two", charstring({n(1), n(2), op(rmoveto), op(endchar)}), {}, std::nullopt},
        {"odd stems", charstring({n(9), n(1), n(2), op(hstem), op(endchar)}), {}, 9},
        {"even stems", charstring({n(1), n(2), op(hstem), op(endchar)}), {}, std::nullopt},
        {"hint mask skipped", with_mask, {}, std::nullopt},
        {"accent endchar", charstring({n(3), n(0), n(0), n(65), n(66), op(endchar)}), {}, 3},
        {"plain accent", charstring({n(0), n(0), n(65), n(66), op(endchar)}), {}, std::nullopt},
        {"16.16 width", fixed_width, {}, 10.75},
        {"width in a subroutine", charstring({n(-107), op(callgsubr), op(endchar)}),
         {{charstring({n(50), n(0), n(0), op(rmoveto), op(return_)})}, {}}, 50},
        {"local subroutine", charstring({n(-107), op(callsubr)}), {{}, {charstring({n(4), op(endchar)})}}, 4},
        {"mul", charstring({n(6), n(7), op(12), op(24), op(endchar)}), {}, 42},
        {"roll", charstring({n(1), n(2), n(3), n(3), n(1), op(12), op(30), op(rmoveto), op(endchar)}), {}, 3},
        {"index", charstring({n(7), n(0), op(12), op(29), n(1), op(rmoveto), op(endchar)}), {}, 7},
        {"ifelse", charstring({n(8), n(9), n(1), n(2), op(12), op(22), op(endchar)}), {}, 8},
        {"put and get", charstring({n(5), n(3), op(12), op(20), n(3), op(12), op(21), op(endchar)}), {}, 5},
    };
    for (const auto& test : cases) {
        const auto result = evaluate(test.program, test.subrs);
        // The message is evaluated only when the assertion fails, so error() is not read from a
        // result that holds a value.
        ASSERT_TRUE(result) << test.name << " " << static_cast<int>(result.error());
        EXPECT_EQ(result->width_operand, test.width) << test.name;
    }
}

// Ten levels of subroutines, each calling the next `fan_out` times.
Subroutines fan_out_subroutines(int fan_out)
{
    Subroutines subrs;
    for (int level = 0; level < 10; ++level) {
        std::vector<Cs> body;
        if (level < 9) {
            // The last level only returns, which ends the chain. The operand undoes the bias:
            // level 0 pushes -106 to reach entry 1. With a fan-out of 40 the last level would be
            // entered 40^9 times, so the budget has to stop it.
            for (int call = 0; call < fan_out; ++call) {
                body.push_back(n(level + 1 - 107));
                body.push_back(op(callsubr));
            }
        }
        body.push_back(op(return_));
        subrs.local.push_back(charstring(body));
    }
    return subrs;
}

TEST(CharstringTest, ReportsEvaluationErrors)
{
    struct Case {
        std::string name;
        Bytes program;
        Subroutines subrs;
        CharstringError error;
    };
    // The stack holds 48 operands, so the 49th number fails before endchar is reached.
    std::vector<Cs> too_many(49, n(1));
    too_many.push_back(op(endchar));
    // Fills the stack with one-byte numbers first, so that the overflow falls on the longer
    // encoding and its limit is checked too.
    std::vector<Cs> too_many_wide(48, n(1));
    too_many_wide.push_back(n(500));  // a two-byte number
    too_many_wide.push_back(op(endchar));
    // Operand 0 means entry 107, which an empty list does not have. The recursive subroutine calls
    // entry 0, itself, until the nesting limit stops it. One stem makes hintmask expect one mask
    // byte, and the program ends there.
    const std::vector<Case> cases = {
        {"no endchar", charstring({n(1), n(2), op(rmoveto)}), {}, CharstringError::MissingEndchar},
        {"49 operands", charstring(too_many), {}, CharstringError::StackOverflow},
        {"rmoveto without operands", charstring({op(rmoveto), op(endchar)}), {}, CharstringError::StackUnderflow},
        {"reserved operator", charstring({op(2)}), {}, CharstringError::InvalidOperator},
        {"return at the top", charstring({op(return_)}), {}, CharstringError::InvalidOperator},
        {"no such subroutine", charstring({n(0), op(callsubr), op(endchar)}), {}, CharstringError::InvalidSubroutine},
        {"recursion", charstring({n(-107), op(callsubr), op(endchar)}),
         {{}, {charstring({n(-107), op(callsubr), op(return_)})}}, CharstringError::NestingTooDeep},
        {"fan-out", charstring({n(-107), op(callsubr), op(endchar)}), fan_out_subroutines(40),
         CharstringError::BudgetExhausted},
        {"mask cut short", charstring({n(1), n(2), op(hstem), op(hintmask)}), {}, CharstringError::TruncatedData},
        {"number cut short", Bytes{28, 1}, {}, CharstringError::TruncatedData},
        {"two-byte number cut short", Bytes{139, 247}, {}, CharstringError::TruncatedData},
        {"49 operands, the last of two bytes", charstring(too_many_wide), {}, CharstringError::StackOverflow},
    };
    for (const auto& test : cases) {
        const auto result = evaluate(test.program, test.subrs);
        // Must stop the test here, since error() may not be called on a result that holds a value.
        ASSERT_FALSE(result) << test.name;
        EXPECT_EQ(result.error(), test.error) << test.name;
    }
}

TEST(CharstringTest, BudgetCountsEveryOperation)
{
    // With a fan-out of 2, the 511 bodies of the first nine levels run five operations each and
    // the 512 of the last level one each. With the three at the top that makes 3070.
    const Bytes program = charstring({n(-107), op(callsubr), op(endchar)});
    // Two calls per level over ten levels: about 2^10 calls, within the default budget.
    EXPECT_TRUE(evaluate(program, fan_out_subroutines(2)));
    // Numbers count as operations just as operators do, so this program costs four.
    const Bytes simple = charstring({n(1), n(2), op(rmoveto), op(endchar)});
    EXPECT_TRUE(evaluate(simple, {}, 4));
    EXPECT_EQ(evaluate(simple, {}, 3).error(), CharstringError::BudgetExhausted);
}

// The budget is left holding what the evaluation did not execute, whatever the outcome: callers
// bound many glyphs with one budget on that.
TEST(CharstringTest, EvaluationTakesWhatItExecutesFromTheBudget)
{
    struct Case {
        std::string name;
        Bytes program;
        Subroutines subrs;
        std::size_t budget;
        bool succeeds;
        std::size_t left;
    };
    const Bytes simple = charstring({n(1), n(2), op(rmoveto), op(endchar)});
    // The call case spends three operations at the top and three in the subroutine, return
    // included, leaving 4 of 10. The failing rmoveto is itself paid for: 1 and rmoveto take two,
    // leaving 8.
    const std::vector<Case> cases = {
        {"four operations", simple, {}, 10, true, 6},
        {"exactly the budget", simple, {}, 4, true, 0},
        {"past the budget", simple, {}, 3, false, 0},
        {"a subroutine's operations", charstring({n(-107), op(callsubr), op(endchar)}),
         {{}, {charstring({n(1), n(2), op(return_)})}}, 10, true, 4},
        {"failing midway", charstring({n(1), op(rmoveto), n(5), op(endchar)}), {}, 10, false, 8},
        {"fan-out to the budget", charstring({n(-107), op(callsubr), op(endchar)}), fan_out_subroutines(40), 5000,
         false, 0},
    };
    for (const auto& test : cases) {
        std::vector<CharstringBytes> global(test.subrs.global.begin(), test.subrs.global.end());
        std::vector<CharstringBytes> local(test.subrs.local.begin(), test.subrs.local.end());
        DiscardCharstringCommands sink;
        // Each evaluator gets its own copy, because the call reduces the variable it is given.
        std::size_t drawing_budget = test.budget;
        EXPECT_EQ(evaluate_type2_charstring(test.program, global, local, sink, drawing_budget).has_value(), test.succeeds)
            << test.name;
        EXPECT_EQ(drawing_budget, test.left) << test.name;
        std::size_t width_budget = test.budget;
        EXPECT_EQ(evaluate_type2_charstring_width(test.program, global, local, width_budget).has_value(), test.succeeds)
            << test.name;
        EXPECT_EQ(width_budget, test.left) << test.name;
    }
}

TEST(CharstringTest, BiasDependsOnTheSubroutineCount)
{
    // The values sit on both sides of each threshold, where an off-by-one would make calls reach
    // the wrong subroutine.
    EXPECT_EQ(subroutine_bias(0), 107);
    EXPECT_EQ(subroutine_bias(1239), 107);
    EXPECT_EQ(subroutine_bias(1240), 1131);
    EXPECT_EQ(subroutine_bias(33899), 1131);
    EXPECT_EQ(subroutine_bias(33900), 32768);
}

// Writes each path command as a letter with its points, so that one string comparison checks both
// the order and the coordinates.
class RecordingSink final : public CharstringSink {
public:
    void move_to(double x, double y) override { log += fmt::format("M{}", point(x, y)); }
    void line_to(double x, double y) override { log += fmt::format("L{}", point(x, y)); }
    void curve_to(double x1, double y1, double x2, double y2, double x, double y) override
    {
        log += fmt::format("C{}{}{}", point(x1, y1), point(x2, y2), point(x, y));
    }
    void close_path() override { log += "Z"; }

    std::string log;

private:
    static std::string point(double x, double y)
    {
        // The cast drops fractions, so only whole coordinates can be checked through the log.
        return fmt::format(" {},{}", static_cast<int>(x), static_cast<int>(y));
    }
};

TEST(CharstringTest, DrawsTheOutlineInAbsoluteCoordinates)
{
    // The deltas add up from 10,20. hlineto alternates direction: 30 across to 40,20, then 5 up to
    // 40,25. hvcurveto leaves horizontally and arrives vertically: 5 across to 45,25, then 10,15
    // to 55,40, then 20 up to 55,60. The second rmoveto closes the open path before moving, and
    // endchar closes the last one.
    const Bytes program = charstring({n(10), n(20), op(rmoveto), n(30), n(5), op(hlineto), n(5), n(10), n(15),
                                      n(20), op(hvcurveto), n(1), n(1), op(rmoveto), op(endchar)});
    RecordingSink sink;
    std::size_t budget = default_charstring_operation_budget;
    ASSERT_TRUE(evaluate_type2_charstring(program, {}, {}, sink, budget));
    EXPECT_EQ(sink.log, "M 10,20L 40,20L 40,25C 45,25 55,40 55,60ZM 56,61Z");
}

}  // namespace
}  // namespace tessik::font_embedding
