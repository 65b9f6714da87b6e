// The width-only charstring evaluation against the drawing one: for every glyph program it must
// give the same width operand or the same error, and take as much from the budget. Checked on every glyph of the real CFF programs
// of real_fonts.hpp, on those programs with bytes changed, and on random programs built from
// numbers, operators and subroutine calls.
#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/charstring.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "real_fonts.hpp"

namespace tessik::font_embedding {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string outcome(const std::expected<CharstringEvaluation, CharstringError>& result)
{
    if (!result) {
        return fmt::format("error {}", static_cast<int>(result.error()));
    }
    return result->width_operand ? fmt::format("width {}", *result->width_operand) : "no width";
}

// Both evaluations of one program, as text with what each left of the budget; empty when they
// agree.
std::string disagreement(CharstringBytes program, SubroutineList global, SubroutineList local, std::size_t budget)
{
    DiscardCharstringCommands sink;
    std::size_t drawing_budget = budget;
    std::size_t width_budget = budget;
    const auto drawn = fmt::format("{}, {} left", outcome(evaluate_type2_charstring(program, global, local, sink, drawing_budget)),
                                   drawing_budget);
    const auto width_only = fmt::format(
        "{}, {} left", outcome(evaluate_type2_charstring_width(program, global, local, width_budget)), width_budget);
    return drawn == width_only ? std::string() : fmt::format("drawn: {}, width only: {}", drawn, width_only);
}

// The budgets every program is run with: the default, and small ones that end programs midway.
constexpr std::size_t budgets[] = {default_charstring_operation_budget, 1, 7, 40};

TEST(CharstringAgreementTest, RealGlyphProgramsAsTheyAreAndChanged)
{
    const auto fonts = real_fonts::cff_fonts();
    if (fonts.empty()) {
        GTEST_SKIP() << "no CFF programs found";
    }
    std::mt19937 random(29);
    std::size_t programs = 0;
    for (const auto& font_file : fonts) {
        SCOPED_TRACE(font_file.name);
        const auto font = CffFont::open(font_file.bytes);
        ASSERT_TRUE(font);
        for (GlyphId glyph = 0; glyph < font->glyph_count(); ++glyph) {
            const auto fd = font->has_fd_select() ? font->fd_index(glyph) : std::optional<std::uint8_t>(0);
            const CffSubfont* subfont = fd ? font->subfont(*fd) : nullptr;
            ASSERT_NE(subfont, nullptr) << glyph;
            const CffBytes program = *font->charstring(glyph);
            const auto global = font->global_subroutines();
            const auto local = std::span<const CffBytes>(subfont->local_subroutines);
            for (const std::size_t budget : budgets) {
                ASSERT_EQ(disagreement(program, global, local, budget), "") << "glyph " << glyph << " budget " << budget;
            }
            // The same program with one byte changed or cut short: other operators, counts and
            // subroutine numbers, and errors of every kind.
            for (int change = 0; change < 4 && !program.empty(); ++change) {
                Bytes changed(program.begin(), program.end());
                const auto at = std::uniform_int_distribution<std::size_t>(0, changed.size() - 1)(random);
                if (change == 3) {
                    changed.resize(at);
                } else {
                    changed[at] = static_cast<std::uint8_t>(random());
                }
                ASSERT_EQ(disagreement(changed, global, local, default_charstring_operation_budget), "")
                    << "glyph " << glyph << " changed at " << at;
            }
            ++programs;
        }
    }
    EXPECT_GT(programs, 1000U);
}

// Random programs: mostly numbers and the operators real fonts use, with arithmetic, stack and
// storage operators, subroutine calls (some to numbers out of range) and the odd reserved or
// truncated byte.
class RandomPrograms {
public:
    explicit RandomPrograms(std::uint32_t seed) : random_(seed) {}

    Bytes program(std::size_t items, bool end_with_endchar)
    {
        Bytes bytes;
        for (std::size_t item = 0; item < items; ++item) {
            append_item(bytes);
        }
        if (end_with_endchar) {
            bytes.push_back(14);
        }
        return bytes;
    }

    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

private:
    void append_item(Bytes& bytes)
    {
        static constexpr std::uint8_t operators[] = {1, 3, 4, 5, 6, 7, 8, 14, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31};
        static constexpr std::uint8_t escaped[] = {0, 3, 4, 5, 9, 10, 11, 12, 14, 15, 18, 20, 21, 22, 23, 24, 26, 27,
                                                   28, 29, 30, 34, 35, 36, 37};
        const auto kind = below(100);
        if (kind < 55) {
            bytes.push_back(static_cast<std::uint8_t>(32 + below(215)));  // -107 to 107
        } else if (kind < 60) {
            bytes.push_back(static_cast<std::uint8_t>(247 + below(8)));
            bytes.push_back(static_cast<std::uint8_t>(below(256)));
        } else if (kind < 62) {
            bytes.insert(bytes.end(), {28, static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256))});
        } else if (kind < 64) {
            bytes.insert(bytes.end(), {255, static_cast<std::uint8_t>(below(4)), static_cast<std::uint8_t>(below(256)),
                                       static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256))});
        } else if (kind < 84) {
            bytes.push_back(operators[below(std::size(operators))]);
        } else if (kind < 92) {
            bytes.insert(bytes.end(), {12, escaped[below(std::size(escaped))]});
        } else if (kind < 98) {
            // A call to one of the first few subroutines, or now and then to one that is not there.
            bytes.push_back(static_cast<std::uint8_t>(139 - 107 + below(5)));
            bytes.push_back(below(2) == 0 ? 10 : 29);
        } else {
            bytes.push_back(static_cast<std::uint8_t>(below(256)));
        }
    }

    std::mt19937 random_;
};

TEST(CharstringAgreementTest, RandomPrograms)
{
    RandomPrograms random(2026);
    std::size_t failed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Bytes> global_bytes;
        std::vector<Bytes> local_bytes;
        const std::size_t global_count = random.below(4);
        const std::size_t local_count = random.below(4);
        for (std::size_t index = 0; index < global_count; ++index) {
            global_bytes.push_back(random.program(random.below(12), false));
            global_bytes.back().push_back(11);  // return
        }
        for (std::size_t index = 0; index < local_count; ++index) {
            local_bytes.push_back(random.program(random.below(12), random.below(4) == 0));
        }
        const std::vector<CharstringBytes> global(global_bytes.begin(), global_bytes.end());
        const std::vector<CharstringBytes> local(local_bytes.begin(), local_bytes.end());
        const Bytes program = random.program(1 + random.below(40), random.below(8) != 0);
        for (const std::size_t budget : budgets) {
            ASSERT_EQ(disagreement(program, global, local, budget), "") << "round " << round << " budget " << budget;
        }
        DiscardCharstringCommands sink;
        std::size_t budget = default_charstring_operation_budget;
        failed += evaluate_type2_charstring(program, global, local, sink, budget) ? 0 : 1;
    }
    // Both verdicts are well represented, so the agreement says something about each.
    EXPECT_GT(failed, 2000U);
    EXPECT_LT(failed, 18000U);
}

}  // namespace
}  // namespace tessik::font_embedding
