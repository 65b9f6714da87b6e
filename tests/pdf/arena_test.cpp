#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/parser.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::pdf {
namespace {

bool aligned(const void* pointer, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(pointer) % alignment == 0; }

TEST(ArenaTest, KeysAreStoredOnceAndReadBackWhole)
{
    Arena arena;
    const std::string long_key(100'000, 'k');
    const std::string with_zero("a\0b", 3);
    for (const std::string_view bytes : {std::string_view("Type"), std::string_view(long_key), std::string_view(with_zero)}) {
        const DictionaryKey first = arena.key(bytes);
        const DictionaryKey again = arena.key(std::string(bytes));
        EXPECT_EQ(first.view(), bytes);
        EXPECT_EQ(first.view().data(), again.view().data()) << "a key asked for twice is stored twice";
    }
    EXPECT_TRUE(arena.key("").empty());
    EXPECT_EQ(arena.key("").view(), "");
    // Names interned as values and keys share their storage.
    EXPECT_EQ(arena.intern("Annot").data(), arena.key("Annot").view().data());
}

TEST(ArenaTest, KeysCompareByBytesAcrossArenas)
{
    Arena one;
    Arena other;
    EXPECT_EQ(one.key("Subtype"), other.key("Subtype"));
    EXPECT_NE(one.key("Subtype"), other.key("Subtypes"));
    EXPECT_LT(one.key("A"), other.key("B"));
    EXPECT_EQ(one.key("Font"), std::string_view("Font"));
    EXPECT_NE(one.key("Font"), "Fonts");
    EXPECT_EQ(std::string(one.key("Font")), "Font");
}

TEST(ArenaTest, ShortArraysOfEqualNumbersAreShared)
{
    struct Case {
        const char* name;
        std::vector<Object> first;
        std::vector<Object> second;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"same integers", {0, 0, 1}, {0, 0, 1}, true},
        {"same reals, booleans and null", {0.5f, true, Object()}, {0.5f, true, Object()}, true},
        {"integer and real of one value", {0, 0, 1}, {0, 0, 1.0f}, false},
        {"positive and negative zero", {0.0f}, {-0.0f}, false},
        {"boolean and integer", {true}, {1}, false},
        {"null and zero", {Object()}, {0}, false},
        {"different lengths", {0, 0}, {0, 0, 0}, false},
        {"names are not shared", {Name{"A"}}, {Name{"A"}}, false},
        {"references are not shared", {ObjectId{1, 0}}, {ObjectId{1, 0}}, false},
        {"long arrays are not shared", std::vector<Object>(17, Object(1)), std::vector<Object>(17, Object(1)), false},
    };
    for (const Case& test : cases) {
        Arena arena;
        const Array first = arena.array(test.first);
        const Array second = arena.array(test.second);
        EXPECT_EQ(first.data() == second.data(), test.shared) << test.name;
        EXPECT_TRUE(std::ranges::equal(second, test.second)) << test.name;
    }
}

TEST(ArenaTest, SharingSurvivesNeitherOtherArraysInTheSlotNorClear)
{
    Arena arena;
    const std::vector<Object> border = {0, 0, 1};
    arena.array(border);
    // Many other arrays pass through the fixed table; whatever comes back still holds the items.
    for (int value = 0; value < 10'000; ++value) {
        const std::vector<Object> other = {value, 34.5f};
        EXPECT_TRUE(std::ranges::equal(arena.array(other), other));
    }
    EXPECT_TRUE(std::ranges::equal(arena.array(border), border));
    EXPECT_EQ(arena.array(border).data(), arena.array(border).data());
    // clear() frees the arrays the table points to (the sanitizer build reads freed memory if it
    // kept them); what comes back afterwards is a fresh copy.
    arena.clear();
    const std::vector<Object> other_border = {0, 0, 2};
    EXPECT_TRUE(std::ranges::equal(arena.array(other_border), other_border));
    EXPECT_TRUE(std::ranges::equal(arena.array(border), border));
}

TEST(ArenaTest, ValuesStayAlignedBetweenOddLengthBytes)
{
    Arena arena;
    std::vector<std::string_view> copies;
    std::vector<Array> arrays;
    for (int round = 0; round < 20'000; ++round) {
        const std::string bytes(static_cast<std::size_t>(round % 7 + 1), static_cast<char>('a' + round % 26));
        copies.push_back(arena.copy(bytes));
        const std::vector<Object> items = {Name{copies.back()}, round};
        arrays.push_back(arena.array(items));
        ASSERT_TRUE(aligned(arrays.back().data(), alignof(Object)));
    }
    // Nothing handed out was overwritten by what came later.
    for (int round = 0; round < 20'000; ++round) {
        EXPECT_EQ(copies[static_cast<std::size_t>(round)],
                  std::string(static_cast<std::size_t>(round % 7 + 1), static_cast<char>('a' + round % 26)));
        EXPECT_EQ(arrays[static_cast<std::size_t>(round)][1], Object(round));
    }
    // Odd lengths leave no alignment gaps: the 720,001 bytes handed out fill 11 chunks of
    // 64 KiB and a little of a twelfth at most (padding after every copy would take 13).
    EXPECT_LE(arena.size(), std::size_t{12} * 64 * 1024);
}

}  // namespace
}  // namespace tessik::pdf
