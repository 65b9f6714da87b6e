// A Type 2 charstring interpreter. Subroutine calls use an explicit stack of callers of fixed
// depth, never native recursion, and every operator or operand executed takes one unit from the
// caller's budget. One interpreter serves drawing and width-only evaluation: the outline it feeds is a
// template parameter, so the width-only one carries no coordinate work.
#include <tessik/fonts/charstring.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tessik::font_embedding {

namespace {

namespace op {
constexpr std::uint8_t hstem = 1;
constexpr std::uint8_t vstem = 3;
constexpr std::uint8_t vmoveto = 4;
constexpr std::uint8_t rlineto = 5;
constexpr std::uint8_t hlineto = 6;
constexpr std::uint8_t vlineto = 7;
constexpr std::uint8_t rrcurveto = 8;
constexpr std::uint8_t callsubr = 10;
constexpr std::uint8_t return_ = 11;
constexpr std::uint8_t escape = 12;
constexpr std::uint8_t endchar = 14;
constexpr std::uint8_t hstemhm = 18;
constexpr std::uint8_t hintmask = 19;
constexpr std::uint8_t cntrmask = 20;
constexpr std::uint8_t rmoveto = 21;
constexpr std::uint8_t hmoveto = 22;
constexpr std::uint8_t vstemhm = 23;
constexpr std::uint8_t rcurveline = 24;
constexpr std::uint8_t rlinecurve = 25;
constexpr std::uint8_t vvcurveto = 26;
constexpr std::uint8_t hhcurveto = 27;
// The only number prefix below 32, so run() meets it in its operator switch and not on the short
// path for numbers.
constexpr std::uint8_t shortint = 28;
constexpr std::uint8_t callgsubr = 29;
constexpr std::uint8_t vhcurveto = 30;
constexpr std::uint8_t hvcurveto = 31;
}  // namespace op

// Escaped operators (12 b) by their second byte.
namespace escaped {
constexpr std::uint8_t dotsection = 0;
// The trailing underscore is needed because `and`, `or` and `not` are reserved words in C++.
constexpr std::uint8_t and_ = 3;
constexpr std::uint8_t or_ = 4;
constexpr std::uint8_t not_ = 5;
constexpr std::uint8_t abs = 9;
constexpr std::uint8_t add = 10;
constexpr std::uint8_t sub = 11;
constexpr std::uint8_t div = 12;
constexpr std::uint8_t neg = 14;
constexpr std::uint8_t eq = 15;
constexpr std::uint8_t drop = 18;
constexpr std::uint8_t put = 20;
constexpr std::uint8_t get = 21;
constexpr std::uint8_t ifelse = 22;
constexpr std::uint8_t mul = 24;
constexpr std::uint8_t sqrt = 26;
constexpr std::uint8_t dup = 27;
constexpr std::uint8_t exch = 28;
constexpr std::uint8_t index = 29;
constexpr std::uint8_t roll = 30;
constexpr std::uint8_t hflex = 34;
constexpr std::uint8_t flex = 35;
constexpr std::uint8_t hflex1 = 36;
constexpr std::uint8_t flex1 = 37;
}  // namespace escaped

// Number of slots that put and get can address, 0 to 31; arithmetic() refuses any other slot.
constexpr std::size_t transient_array_size = 32;

using Error = CharstringError;

// Draws the outline into a sink in absolute coordinates.
class SinkOutline {
public:
    // Keeps a reference, so the sink must outlive this object.
    explicit SinkOutline(CharstringSink& sink) : sink_(sink) {}

    // A move starts a new contour, so the one before it is closed first; the sink never gets a
    // move_to while a path opened here is still open.
    void move_by(double dx, double dy)
    {
        close_open_path();
        x_ += dx;
        y_ += dy;
        sink_.move_to(x_, y_);
        path_open_ = true;
    }

    void line_by(double dx, double dy)
    {
        x_ += dx;
        y_ += dy;
        sink_.line_to(x_, y_);
    }

    // Each pair of deltas counts from the point before it, not from the start of the curve. From
    // (0, 0), the deltas 10 0 10 10 0 10 give control points (10, 0) and (20, 10) and the end
    // point (20, 20).
    void curve_by(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
    {
        const double x1 = x_ + dx1;
        const double y1 = y_ + dy1;
        const double x2 = x1 + dx2;
        const double y2 = y1 + dy2;
        x_ = x2 + dx3;
        y_ = y2 + dy3;
        sink_.curve_to(x1, y1, x2, y2, x_, y_);
    }

    // The flag makes repeated calls harmless, so both a move and endchar can call this without
    // knowing whether anything was drawn.
    void close_open_path()
    {
        if (path_open_) {
            sink_.close_path();
            path_open_ = false;
        }
    }

private:
    CharstringSink& sink_;
    double x_ = 0;
    double y_ = 0;
    bool path_open_ = false;
};

// Keeps no outline. The path operators still check their operand counts, which is all they can
// fail on, so an evaluation for the width alone gives the same result and errors as drawing, while
// the compiler drops the coordinate work.
struct NoOutline {
    void move_by(double, double) {}
    void line_by(double, double) {}
    void curve_by(double, double, double, double, double, double) {}
    void close_open_path() {}
};

// Where a calling program goes on once its subroutine returns.
struct Caller {
    // The next byte to run in the calling program, already past its call operator. It points into
    // the caller's bytes, which must stay in place for the whole run.
    const std::uint8_t* at;
    const std::uint8_t* end;
};

// Runs one glyph program. run() walks the bytes and hands drawing, stem and escaped operators to
// execute() and execute_escaped(), which share the operand stack, the stem count and the width
// with it. None of this state is reset at the start of a run, so each glyph needs a fresh
// interpreter, as the two functions at the end of the file provide.
template <typename Outline>
class Interpreter {
public:
    Interpreter(SubroutineList global, SubroutineList local, Outline& outline, std::size_t& budget)
        : global_(global),
          local_(local),
          global_bias_(subroutine_bias(global.size())),
          local_bias_(subroutine_bias(local.size())),
          outline_(outline),
          budget_(budget)
    {
    }

    std::expected<CharstringEvaluation, Error> run(CharstringBytes charstring);

private:
    // Here and in the functions below, no value means success. run() stops at the first error it
    // is given.
    std::optional<Error> push(double value);
    std::optional<Error> execute(std::uint8_t operator_byte);
    std::optional<Error> execute_escaped(std::uint8_t operator_byte);
    void take_width(std::uint8_t operator_byte);
    std::optional<Error> arithmetic(std::uint8_t operator_byte);
    std::optional<Error> flex(std::uint8_t operator_byte);
    std::optional<Error> alternating_lines(bool horizontal_first);
    std::optional<Error> alternating_curves(bool horizontal_first);
    std::optional<Error> aligned_curves(bool horizontal);

    // Counts from the bottom of the stack, where an operator's first operand lies, and checks
    // nothing. Each operator must compare size_ with what it needs before calling it.
    double argument(std::size_t index) const { return stack_[index]; }
    // Only the count is reset; the old values stay in the array but are not read again.
    void clear() { size_ = 0; }

    SubroutineList global_;
    SubroutineList local_;
    std::int32_t global_bias_;
    std::int32_t local_bias_;
    Outline& outline_;
    std::size_t& budget_;  // the caller's: what is left of it once the run ends

    // The programs that called the one running, innermost last; left unset until a call fills it.
    std::array<Caller, max_subroutine_depth> callers_;
    std::size_t depth_ = 0;
    std::array<double, max_charstring_operands> stack_;  // read only below size_
    std::size_t size_ = 0;
    // Zeroed at the start, so a get from a slot that no put has filled gives 0.
    std::array<double, transient_array_size> transient_{};
    // Needed only for the length of the mask data after hintmask and cntrmask; a wrong count would
    // make run() take mask bytes for operators.
    std::size_t stem_count_ = 0;
    bool width_decided_ = false;
    // The width number as the charstring gives it, with no nominal width added. It stays empty
    // when the program states none.
    std::optional<double> width_;
};

// One loop over the glyph program and its subroutines, the position kept in locals. Each number
// or operator spends one unit of the budget; numbers, by far the most common step, are pushed
// right here, and the operators that move through the programs (calls, returns, masks, endchar)
// are handled here too, so only the others leave the loop.
template <typename Outline>
std::expected<CharstringEvaluation, Error> Interpreter<Outline>::run(CharstringBytes charstring)
{
    const std::uint8_t* at = charstring.data();
    const std::uint8_t* end = at + charstring.size();
    // The budget and the operand count live in locals while numbers are pushed. The operators
    // read and write size_, so it is written back before them and read again after; the budget
    // goes back to the caller when the run ends, however it ends.
    std::size_t budget = budget_;
    std::size_t size = size_;
    // Error exits go through here so that the steps already taken are charged to the caller's
    // budget.
    const auto fail = [&](Error error) {
        budget_ = budget;
        return std::unexpected(error);
    };
    // Needs at least one saved caller; both places that use it test depth_ first.
    const auto resume_caller = [&] {
        --depth_;
        at = callers_[depth_].at;
        end = callers_[depth_].end;
    };
    for (;;) {
        // This test also covers an empty subroutine. Leaving one this way costs no budget, yet the
        // loop still ends, since each such exit undoes a call that was paid for.
        if (at == end) {
            // A subroutine may end without return; the glyph program itself must reach endchar.
            if (depth_ == 0) {
                return fail(Error::MissingEndchar);
            }
            resume_caller();
            continue;
        }
        // Tested before the decrement, which would otherwise wrap around. A program of n steps,
        // endchar included, needs a budget of exactly n.
        if (budget == 0) {
            return fail(Error::BudgetExhausted);
        }
        --budget;
        const unsigned first = *at;
        if (first >= 32) {
            double value = 0;
            if (first <= 246) {
                value = static_cast<int>(first) - 139;
                at += 1;
            } else if (first <= 254) {
                if (end - at < 2) {
                    return fail(Error::TruncatedData);
                }
                const int next = at[1];
                const int high = static_cast<int>(first);
                // The same number ranges as in cff_number, decoded in place; the two must agree,
                // or the quick width check and the interpreter would read different operands.
                value = high <= 250 ? (high - 247) * 256 + next + 108 : -(high - 251) * 256 - next - 108;
                at += 2;
            } else {
                if (end - at < 5) {
                    return fail(Error::TruncatedData);
                }
                // The bytes are widened to unsigned 32 bits before shifting, since a byte promoted
                // to a signed int could overflow when shifted by 24.
                const auto fixed = static_cast<std::int32_t>((std::uint32_t{at[1]} << 24) | (std::uint32_t{at[2]} << 16) |
                                                             (std::uint32_t{at[3]} << 8) | at[4]);
                value = fixed / 65536.0;
                at += 5;
            }
            if (size == stack_.size()) {
                return fail(Error::StackOverflow);
            }
            stack_[size++] = value;
            continue;
        }
        size_ = size;
        // Counts the operator byte itself, so a 16-bit number needs three bytes and an escaped
        // operator two.
        const auto left = static_cast<std::size_t>(end - at);
        std::optional<Error> error;
        switch (first) {
        case op::shortint:
            if (left < 3) {
                return fail(Error::TruncatedData);
            }
            error = push(static_cast<std::int16_t>((at[1] << 8) | at[2]));
            at += 3;
            break;
        case op::escape:
            if (left < 2) {
                return fail(Error::TruncatedData);
            }
            error = execute_escaped(at[1]);
            at += 2;
            break;
        case op::callsubr:
        case op::callgsubr: {
            // Moved on before the position is saved, so that the caller resumes after the call and
            // does not repeat it.
            ++at;
            if (size_ < 1) {
                return fail(Error::StackUnderflow);
            }
            const bool local = first == op::callsubr;
            const SubroutineList list = local ? local_ : global_;
            // Subroutine numbers are stored less a bias that depends on the size of the list. With
            // three subroutines the bias is 107, so the operand -107 calls entry 0 and -105 calls
            // entry 2.
            const double number = stack_[--size_] + (local ? local_bias_ : global_bias_);
            // The negated form also refuses a NaN, which arithmetic on huge values can produce. A
            // fraction passes and is cut off when the list is indexed.
            if (!(number >= 0 && number < static_cast<double>(list.size()))) {
                return fail(Error::InvalidSubroutine);
            }
            // callers_ has room for exactly this many entries, so the test must come before the
            // write.
            if (depth_ == max_subroutine_depth) {
                return fail(Error::NestingTooDeep);
            }
            callers_[depth_++] = Caller{at, end};
            const CharstringBytes subroutine = list[static_cast<std::size_t>(number)];
            at = subroutine.data();
            end = at + subroutine.size();
            break;
        }
        case op::return_:
            // The glyph program itself has no caller to go back to.
            if (depth_ == 0) {
                return fail(Error::InvalidOperator);
            }
            resume_caller();
            break;
        case op::hintmask:
        case op::cntrmask: {
            ++at;
            // Must run before clear(), which would throw away a width that stands in front of the
            // stem operands.
            take_width(static_cast<std::uint8_t>(first));
            // Operands before a mask are vertical stems given without vstemhm.
            stem_count_ += size_ / 2;
            clear();
            // One bit for each stem declared so far, rounded up to whole bytes: 8 stems take one
            // byte and 9 take two.
            const std::size_t mask_length = (stem_count_ + 7) / 8;
            if (static_cast<std::size_t>(end - at) < mask_length) {
                return fail(Error::TruncatedData);
            }
            // The mask bits are data and have to be skipped, or they would be run as numbers and
            // operators.
            at += mask_length;
            break;
        }
        case op::endchar:
            // Four further operands (adx ady bchar achar) make an accented glyph; its components
            // do not change the width, so they are not drawn here.
            take_width(static_cast<std::uint8_t>(first));
            outline_.close_open_path();
            budget_ = budget;
            return CharstringEvaluation{width_};
        default:
            ++at;
            error = execute(static_cast<std::uint8_t>(first));
            break;
        }
        if (error) {
            return fail(*error);
        }
        // The operator may have cleared or changed the stack, so the local count is read again
        // before more numbers are pushed.
        size = size_;
    }
}

// Used for 16-bit numbers and dup. Other numbers are pushed by run() itself, which keeps the count
// in a local, so a change to the overflow rule belongs in both places.
template <typename Outline>
std::optional<Error> Interpreter<Outline>::push(double value)
{
    if (size_ == stack_.size()) {
        return Error::StackOverflow;
    }
    stack_[size_++] = value;
    return std::nullopt;
}

// The first stack-clearing operator decides whether the program starts with a width: it is the
// one operand in excess of what the operator itself takes.
template <typename Outline>
void Interpreter<Outline>::take_width(std::uint8_t operator_byte)
{
    if (width_decided_) {
        return;
    }
    // Set even when no width is found: a surplus operand at a later operator must not be taken for
    // one.
    width_decided_ = true;
    bool has_width = false;
    switch (operator_byte) {
    case op::rmoveto:
        // The move itself takes two operands. With 50 10 20 on the stack, 50 is the width and 10
        // 20 remain for the move.
        has_width = size_ > 2;
        break;
    case op::hmoveto:
    case op::vmoveto:
        has_width = size_ > 1;
        break;
    case op::endchar:
        // endchar takes no operands or four, so a width makes one or five.
        has_width = size_ == 1 || size_ == 5;
        break;
    default:  // stems and masks take operands in pairs
        has_width = size_ % 2 == 1;
        break;
    }
    if (has_width) {
        width_ = stack_[0];
        // The remaining operands shift down by one so that argument(0) is again the operator's own
        // first operand. Each test above implies at least one operand, so the range is valid.
        std::copy(stack_.begin() + 1, stack_.begin() + static_cast<std::ptrdiff_t>(size_), stack_.begin());
        --size_;
    }
}

// The operators that run() leaves to others: stems, the path operators and everything escaped.
template <typename Outline>
std::optional<Error> Interpreter<Outline>::execute(std::uint8_t operator_byte)
{
    // Cases that break share the clear() after the switch, while those that return a helper's
    // result rely on the helper to clear. A new case has to do one or the other, or its operands
    // would leak into the next operator.
    switch (operator_byte) {
    case op::hstem:
    case op::vstem:
    case op::hstemhm:
    case op::vstemhm:
        take_width(operator_byte);
        // Stem positions are not used; only the number of pairs matters, for the mask length.
        stem_count_ += size_ / 2;
        break;
    case op::rmoveto:
        take_width(operator_byte);
        // Checked after take_width(), so a width cannot pass for one of the two coordinates.
        if (size_ < 2) {
            return Error::StackUnderflow;
        }
        outline_.move_by(argument(0), argument(1));
        break;
    case op::hmoveto:
    case op::vmoveto:
        take_width(operator_byte);
        if (size_ < 1) {
            return Error::StackUnderflow;
        }
        operator_byte == op::hmoveto ? outline_.move_by(argument(0), 0) : outline_.move_by(0, argument(0));
        break;
    case op::rlineto:
        if (size_ < 2) {
            return Error::StackUnderflow;
        }
        for (std::size_t index = 0; index + 2 <= size_; index += 2) {
            outline_.line_by(argument(index), argument(index + 1));
        }
        break;
    case op::hlineto:
    case op::vlineto:
        return alternating_lines(operator_byte == op::hlineto);
    case op::rrcurveto:
        if (size_ < 6) {
            return Error::StackUnderflow;
        }
        for (std::size_t index = 0; index + 6 <= size_; index += 6) {
            outline_.curve_by(argument(index), argument(index + 1), argument(index + 2), argument(index + 3),
                              argument(index + 4), argument(index + 5));
        }
        break;
    case op::rcurveline: {
        if (size_ < 8) {
            return Error::StackUnderflow;
        }
        std::size_t index = 0;
        // The last two operands are held back for the closing line. With 14 operands the curves
        // start at 0 and 6 and the line at 12. The check for eight above also keeps size_ - 2 from
        // wrapping around.
        for (; index + 6 <= size_ - 2; index += 6) {
            outline_.curve_by(argument(index), argument(index + 1), argument(index + 2), argument(index + 3),
                              argument(index + 4), argument(index + 5));
        }
        outline_.line_by(argument(index), argument(index + 1));
        break;
    }
    case op::rlinecurve: {
        if (size_ < 8) {
            return Error::StackUnderflow;
        }
        std::size_t index = 0;
        // The mirror case: the last six operands are held back for the curve. With 10 operands the
        // lines start at 0 and 2 and the curve at 4.
        for (; index + 2 <= size_ - 6; index += 2) {
            outline_.line_by(argument(index), argument(index + 1));
        }
        outline_.curve_by(argument(index), argument(index + 1), argument(index + 2), argument(index + 3),
                          argument(index + 4), argument(index + 5));
        break;
    }
    case op::vvcurveto:
    case op::hhcurveto:
        return aligned_curves(operator_byte == op::hhcurveto);
    case op::vhcurveto:
    case op::hvcurveto:
        return alternating_curves(operator_byte == op::hvcurveto);
    default:
        return Error::InvalidOperator;
    }
    clear();
    return std::nullopt;
}

template <typename Outline>
std::optional<Error> Interpreter<Outline>::alternating_lines(bool horizontal_first)
{
    if (size_ < 1) {
        return Error::StackUnderflow;
    }
    bool horizontal = horizontal_first;
    // Each operand is one line, and the axis switches every time: hlineto with 10 20 30 draws (10,
    // 0), (0, 20) and (30, 0).
    for (std::size_t index = 0; index < size_; ++index) {
        horizontal ? outline_.line_by(argument(index), 0) : outline_.line_by(0, argument(index));
        horizontal = !horizontal;
    }
    clear();
    return std::nullopt;
}

// hvcurveto and vhcurveto: curves whose tangents alternate between horizontal and vertical; a
// fifth operand of the last curve bends its end.
template <typename Outline>
std::optional<Error> Interpreter<Outline>::alternating_curves(bool horizontal_first)
{
    if (size_ < 4) {
        return Error::StackUnderflow;
    }
    bool horizontal = horizontal_first;
    for (std::size_t index = 0; index + 4 <= size_; index += 4) {
        // True when fewer than four operands would follow this curve's own four. With nine
        // operands the curve at 4 is the last, five remain from there, and argument(8) becomes the
        // extra one.
        const bool last = index + 8 > size_;
        const double extra = last && size_ - index == 5 ? argument(index + 4) : 0;
        if (horizontal) {
            // The curve leaves horizontally and arrives vertically, so the extra operand is the x
            // part of its last delta. In the vertical case below it is the y part.
            outline_.curve_by(argument(index), 0, argument(index + 1), argument(index + 2), extra, argument(index + 3));
        } else {
            outline_.curve_by(0, argument(index), argument(index + 1), argument(index + 2), argument(index + 3), extra);
        }
        horizontal = !horizontal;
    }
    clear();
    return std::nullopt;
}

// hhcurveto and vvcurveto: curves that start and end along one axis, with an optional first
// operand bending the start of the first curve.
template <typename Outline>
std::optional<Error> Interpreter<Outline>::aligned_curves(bool horizontal)
{
    if (size_ < 4) {
        return Error::StackUnderflow;
    }
    // Curves take four operands each, so an odd count reveals the bend. With nine operands,
    // argument(0) is the bend and the curves start at 1 and 5.
    std::size_t index = size_ % 2 == 1 ? 1 : 0;
    double bend = index == 1 ? argument(0) : 0;
    for (; index + 4 <= size_; index += 4) {
        if (horizontal) {
            outline_.curve_by(argument(index), bend, argument(index + 1), argument(index + 2), argument(index + 3), 0);
        } else {
            outline_.curve_by(bend, argument(index), argument(index + 1), argument(index + 2), 0, argument(index + 3));
        }
        // Only the first curve may start off the axis.
        bend = 0;
    }
    clear();
    return std::nullopt;
}

// Draws each flex operator as two curves. The short forms leave out deltas that are zero or follow
// from the others, and these are filled in here. The default case stands for flex1, since
// execute_escaped() sends only the four flex operators.
template <typename Outline>
std::optional<Error> Interpreter<Outline>::flex(std::uint8_t operator_byte)
{
    const auto a = [&](std::size_t index) { return argument(index); };
    switch (operator_byte) {
    case escaped::hflex:
        if (size_ < 7) {
            return Error::StackUnderflow;
        }
        outline_.curve_by(a(0), 0, a(1), a(2), a(3), 0);
        // The y movement of the first curve is taken back, so both ends lie at the same height.
        outline_.curve_by(a(4), 0, a(5), -a(2), a(6), 0);
        break;
    case escaped::flex:
        // The thirteenth operand is required but plays no part in drawing, because both curves are
        // drawn regardless of it.
        if (size_ < 13) {
            return Error::StackUnderflow;
        }
        outline_.curve_by(a(0), a(1), a(2), a(3), a(4), a(5));
        outline_.curve_by(a(6), a(7), a(8), a(9), a(10), a(11));
        break;
    case escaped::hflex1:
        if (size_ < 9) {
            return Error::StackUnderflow;
        }
        outline_.curve_by(a(0), a(1), a(2), a(3), a(4), 0);
        // The last delta cancels all the y movement before it, which brings the end back to the
        // starting height.
        outline_.curve_by(a(5), 0, a(6), a(7), a(8), -(a(1) + a(3) + a(7)));
        break;
    default: {  // flex1: the last operand runs along the axis the curves moved most
        if (size_ < 11) {
            return Error::StackUnderflow;
        }
        // The sums cover the five deltas given in full; the sixth is worked out from them.
        const double dx = a(0) + a(2) + a(4) + a(6) + a(8);
        const double dy = a(1) + a(3) + a(5) + a(7) + a(9);
        outline_.curve_by(a(0), a(1), a(2), a(3), a(4), a(5));
        // Say the five deltas add up to 50 across and 3 up: the last operand is then the x part
        // and -3 the y part, which returns to the starting height. On a tie the last operand runs
        // along y.
        if (std::abs(dx) > std::abs(dy)) {
            outline_.curve_by(a(6), a(7), a(8), a(9), a(10), -dy);
        } else {
            outline_.curve_by(a(6), a(7), a(8), a(9), -dx, a(10));
        }
        break;
    }
    }
    clear();
    return std::nullopt;
}

template <typename Outline>
std::optional<Error> Interpreter<Outline>::execute_escaped(std::uint8_t operator_byte)
{
    switch (operator_byte) {
    // Drops its operands and draws nothing.
    case escaped::dotsection:
        clear();
        return std::nullopt;
    case escaped::hflex:
    case escaped::flex:
    case escaped::hflex1:
    case escaped::flex1:
        return flex(operator_byte);
    default:
        return arithmetic(operator_byte);
    }
}

// The arithmetic, storage and stack operators; they work on the operand stack without clearing it.
template <typename Outline>
std::optional<Error> Interpreter<Outline>::arithmetic(std::uint8_t operator_byte)
{
    const auto needs = [&](std::size_t count) { return size_ >= count; };
    // Counts from the top of the stack and returns a reference, so results are written in place.
    // It uses the current size_, so after a decrement top(0) is a different element; call it only
    // after needs().
    const auto top = [&](std::size_t from_top) -> double& { return stack_[size_ - 1 - from_top]; };
    switch (operator_byte) {
    case escaped::abs:
    case escaped::neg:
    case escaped::not_:
    case escaped::sqrt:
        if (!needs(1)) {
            return Error::StackUnderflow;
        }
        if (operator_byte == escaped::abs) {
            top(0) = std::abs(top(0));
        } else if (operator_byte == escaped::neg) {
            top(0) = -top(0);
        } else if (operator_byte == escaped::not_) {
            top(0) = top(0) == 0 ? 1 : 0;
        } else {
            // The root of a negative number reads as 0, which keeps a NaN from entering the stack
            // here.
            top(0) = top(0) < 0 ? 0 : std::sqrt(top(0));
        }
        return std::nullopt;
    case escaped::and_:
    case escaped::or_:
    case escaped::add:
    case escaped::sub:
    case escaped::div:
    case escaped::mul:
    case escaped::eq: {
        if (!needs(2)) {
            return Error::StackUnderflow;
        }
        // The top of the stack is the right-hand operand: 10 4 sub leaves 6.
        const double second = top(0);
        const double first = top(1);
        double result = 0;
        switch (operator_byte) {
        case escaped::and_: result = first != 0 && second != 0 ? 1 : 0; break;
        case escaped::or_: result = first != 0 || second != 0 ? 1 : 0; break;
        case escaped::add: result = first + second; break;
        case escaped::sub: result = first - second; break;
        // Dividing by zero gives 0 and not an infinity.
        case escaped::div: result = second == 0 ? 0 : first / second; break;
        case escaped::mul: result = first * second; break;
        default: result = first == second ? 1 : 0; break;
        }
        // Dropping one element first makes top(0) the slot of the first operand, which the result
        // replaces.
        --size_;
        top(0) = result;
        return std::nullopt;
    }
    case escaped::drop:
        if (!needs(1)) {
            return Error::StackUnderflow;
        }
        --size_;
        return std::nullopt;
    case escaped::dup:
        if (!needs(1)) {
            return Error::StackUnderflow;
        }
        return push(top(0));
    case escaped::exch:
        if (!needs(2)) {
            return Error::StackUnderflow;
        }
        std::swap(top(0), top(1));
        return std::nullopt;
    case escaped::put:
    case escaped::get: {
        const std::size_t operands = operator_byte == escaped::put ? 2 : 1;
        if (!needs(operands)) {
            return Error::StackUnderflow;
        }
        const double slot = top(0);
        // Negated so that a NaN is refused too, before the cast below. A fraction is cut off, so
        // 3.7 means slot 3.
        if (!(slot >= 0 && slot < static_cast<double>(transient_array_size))) {
            return Error::InvalidOperator;
        }
        const auto index = static_cast<std::size_t>(slot);
        if (operator_byte == escaped::put) {
            // For put, the value lies under the slot number and both are removed. get instead
            // replaces the slot number with the stored value.
            transient_[index] = top(1);
            size_ -= 2;
        } else {
            top(0) = transient_[index];
        }
        return std::nullopt;
    }
    case escaped::ifelse: {
        if (!needs(4)) {
            return Error::StackUnderflow;
        }
        // The two lowest of the four operands are the choices and the two highest are compared: 1
        // 2 3 4 leaves 1, because 3 <= 4.
        const double chosen = top(1) <= top(0) ? top(3) : top(2);
        size_ -= 3;
        top(0) = chosen;
        return std::nullopt;
    }
    case escaped::index: {
        if (!needs(1)) {
            return Error::StackUnderflow;
        }
        const double wanted = top(0);
        const std::size_t below = size_ - 1;
        // A negative (or meaningless) index copies the top element.
        const std::size_t from_top = wanted >= 0 ? static_cast<std::size_t>(std::min(wanted, 48.0)) : 0;
        if (from_top >= below) {
            return Error::StackUnderflow;
        }
        // Counts down from the element under the index: with 10 20 30 1 on the stack, `below` is 3
        // and stack_[1], which is 20, replaces the 1.
        top(0) = stack_[below - 1 - from_top];
        return std::nullopt;
    }
    case escaped::roll: {
        if (!needs(2)) {
            return Error::StackUnderflow;
        }
        const double count_value = top(1);
        const double shift_value = top(0);
        size_ -= 2;
        // size_ no longer includes the two operands here, so the count is held against the
        // elements that can really be rolled. An infinite shift must be refused because std::fmod
        // would turn it into a NaN.
        if (!(count_value >= 0 && count_value <= static_cast<double>(size_)) || !std::isfinite(shift_value)) {
            return Error::StackUnderflow;
        }
        const auto count = static_cast<std::ptrdiff_t>(count_value);
        if (count > 0) {
            // Reduced while still a double, so that a very large shift fits the integer type.
            const auto shift = static_cast<std::ptrdiff_t>(std::fmod(shift_value, static_cast<double>(count)));
            const auto begin = stack_.begin() + static_cast<std::ptrdiff_t>(size_) - count;
            const auto end = stack_.begin() + static_cast<std::ptrdiff_t>(size_);
            // A negative shift is brought into 0 to count - 1 first. For a b c and a count of 3,
            // shift 1 gives c a b, and shift -1 becomes 2 and gives b c a.
            std::rotate(begin, end - ((shift % count + count) % count), end);
        }
        return std::nullopt;
    }
    default:
        return Error::InvalidOperator;
    }
}

}  // namespace

// The bias lets short operands reach as many subroutines as possible by using negative numbers
// too. With 1239 entries the highest index, 1238, is written as 1131, the largest two-byte number;
// one entry more moves on to the next bias. The value must come from the size of the very list
// being called, so local and global lists each get their own.
std::int32_t subroutine_bias(std::size_t subroutine_count)
{
    if (subroutine_count < 1240) {
        return 107;
    }
    if (subroutine_count < 33900) {
        return 1131;
    }
    return 32768;
}

// Lowers `operation_budget` by the steps taken, on failure as well, so one budget can be passed
// through several calls to limit their total. On an error the sink may already hold part of the
// outline, with its last path still open.
std::expected<CharstringEvaluation, CharstringError> evaluate_type2_charstring(
    CharstringBytes charstring, SubroutineList global_subroutines, SubroutineList local_subroutines,
    CharstringSink& sink, std::size_t& operation_budget)
{
    SinkOutline outline(sink);
    return Interpreter<SinkOutline>(global_subroutines, local_subroutines, outline, operation_budget).run(charstring);
}

// Runs the complete program, subroutines included, but needs no sink. Like the drawing version, it
// charges the budget and returns the width number without a nominal width.
std::expected<CharstringEvaluation, CharstringError> evaluate_type2_charstring_width(
    CharstringBytes charstring, SubroutineList global_subroutines, SubroutineList local_subroutines,
    std::size_t& operation_budget)
{
    NoOutline outline;
    return Interpreter<NoOutline>(global_subroutines, local_subroutines, outline, operation_budget).run(charstring);
}

}  // namespace tessik::font_embedding
