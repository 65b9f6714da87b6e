#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include <tessik/fixed_ceilings.hpp>

// Evaluation of Type 2 charstrings (the glyph programs of CFF fonts) with their global and local
// subroutines. The outline goes to a command sink; the result tells whether the glyph program
// began with a width operand. Evaluation is bounded twice: subroutine calls nest at most
// `max_subroutine_depth` deep, and the whole evaluation executes at most an operation budget of
// operators and operands, so a subroutine that fans out into thousands of calls per level ends as
// an error instead of running for an exponential time. The budget is the caller's: an evaluation
// takes from it every operator and operand it executes, whatever its outcome, so that a caller
// can bound many glyphs together.
namespace tessik::font_embedding {

using CharstringBytes = std::span<const std::uint8_t>;
using SubroutineList = std::span<const CharstringBytes>;

inline constexpr std::size_t max_subroutine_depth = fixed_ceilings::charstring_subroutine_depth;
inline constexpr std::size_t max_charstring_operands = fixed_ceilings::charstring_operands;
inline constexpr std::size_t default_charstring_operation_budget = 100'000;

// Receives the outline of a glyph in glyph units, absolute coordinates.
class CharstringSink {
public:
    virtual ~CharstringSink() = default;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void curve_to(double x1, double y1, double x2, double y2, double x, double y) = 0;
    virtual void close_path() = 0;
};

// A sink that keeps nothing: lets the evaluator run a glyph program only for its width.
class DiscardCharstringCommands final : public CharstringSink {
public:
    void move_to(double, double) override {}
    void line_to(double, double) override {}
    void curve_to(double, double, double, double, double, double) override {}
    void close_path() override {}
};

enum class CharstringError : std::uint8_t {
    StackOverflow,         // more than 48 operands
    StackUnderflow,        // an operator found fewer operands than it takes
    InvalidOperator,       // a reserved or unsupported operator byte
    InvalidSubroutine,     // a subroutine number outside its INDEX
    NestingTooDeep,        // subroutine calls nested beyond max_subroutine_depth
    BudgetExhausted,       // more operations than the budget allows
    MissingEndchar,        // the glyph program ended without endchar
    TruncatedData,         // an operand or hint mask cut short by the end of the data
};

struct CharstringEvaluation {
    // The leading operand that the first stack-clearing operator found in excess of its own
    // operands, when there was one: the advance is then the Private DICT's nominalWidthX plus this
    // value, otherwise its defaultWidthX.
    std::optional<double> width_operand;
};

// `operation_budget` is what the evaluation may execute; it is left holding what remains.
std::expected<CharstringEvaluation, CharstringError> evaluate_type2_charstring(
    CharstringBytes charstring, SubroutineList global_subroutines, SubroutineList local_subroutines,
    CharstringSink& sink, std::size_t& operation_budget);

// The same evaluation with no outline kept: the same width, the same errors and the same
// operations taken from the budget, for less work.
std::expected<CharstringEvaluation, CharstringError> evaluate_type2_charstring_width(
    CharstringBytes charstring, SubroutineList global_subroutines, SubroutineList local_subroutines,
    std::size_t& operation_budget);

// The number added to a subroutine operand to find its index, which depends on the count of
// subroutines in the INDEX.
std::int32_t subroutine_bias(std::size_t subroutine_count);

}  // namespace tessik::font_embedding
