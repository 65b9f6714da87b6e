#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/parser.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tessik::pdf {
namespace {

bool aligned(const void* pointer, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(pointer) % alignment == 0; }

// Parses one object as the members of object streams are read: every byte copied into the arena.
Object parsed(Arena& arena, std::string_view text)
{
    Parser parser(text, arena, Parser::Options{.borrow_source = false});
    auto object = parser.read_object();
    EXPECT_TRUE(object.has_value()) << text;
    return object.value_or(Object());
}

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

TEST(ArenaTest, SharedStringsAndDictionariesSurviveOthersInTheSlotAndClear)
{
    Arena arena;
    const auto action = [&](int index) { return parsed(arena, fmt::format("<< /S /URI /URI (https://example.org/{}) >>", index)); };
    const Object first = action(1);
    // Many others pass through the fixed tables; whatever comes back still holds the values.
    for (int index = 0; index < 10'000; ++index) {
        const std::string bytes = fmt::format("string {}", index);
        EXPECT_EQ(arena.share(bytes), bytes);
        EXPECT_EQ(*action(index).as_dictionary()->find("URI")->as_string(), (String{fmt::format("https://example.org/{}", index)}));
    }
    EXPECT_EQ(action(1), first);
    // clear() frees what the tables point to; the sanitizer build reads freed memory if they kept it.
    arena.clear();
    EXPECT_EQ(arena.share("string 1"), "string 1");
    EXPECT_EQ(*action(1).as_dictionary()->find("URI")->as_string(), String{"https://example.org/1"});
}

// A page's link annotations repeat the same few dozen actions, rectangles and texts on every
// page: each must be made once however their hashes fall, not made anew whenever two of them
// take turns, and the values made before a table grew are found after it.
class ValuesInUseTogether : public ::testing::TestWithParam<int> {};

TEST_P(ValuesInUseTogether, StayShared)
{
    Arena arena;
    const int distinct = GetParam();
    std::vector<Object> actions;
    std::vector<Array> rectangles;
    std::vector<std::string_view> texts;
    for (int round = 0; round < 3; ++round) {
        for (int index = 0; index < distinct; ++index) {
            const Object action = parsed(arena, fmt::format("<< /S /URI /URI (https://example.org/{0}) /Id {0} >>", index));
            const std::vector<Object> rectangle = {index, 34.5f, index * 2, 890.25f};
            const Array made = arena.array(rectangle);
            const std::string_view text = arena.share(fmt::format("Link {} (see) here", index));
            if (round == 0) {
                actions.push_back(action);
                rectangles.push_back(made);
                texts.push_back(text);
                continue;
            }
            EXPECT_EQ(action.as_dictionary()->entries().data(), actions[index].as_dictionary()->entries().data()) << index;
            EXPECT_EQ(made.data(), rectangles[index].data()) << index;
            EXPECT_EQ(text.data(), texts[index].data()) << index;
        }
    }
}

// The tables start small: 150 values make each grow past its first two sizes. (The actions carry
// a number as well, because the cheap hash of a dictionary samples a few bytes of each string.)
INSTANTIATE_TEST_SUITE_P(ArenaTest, ValuesInUseTogether, ::testing::Values(32, 150));

TEST(ArenaTest, SmallDictionariesOfEqualPlainValuesAreShared)
{
    struct Case {
        const char* name;
        std::string_view first;
        std::string_view second;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"link action", "<< /S /URI /URI (https://example.org/1) >>", "<< /S /URI /URI (https://example.org/1) >>", true},
        {"numbers, booleans and null", "<< /W 1 /CA 0.5 /AIS false /N null >>", "<< /W 1 /CA 0.5 /AIS false /N null >>", true},
        {"other string", "<< /URI (a) >>", "<< /URI (b) >>", false},
        {"hexadecimal and literal string", "<< /V <41> >>", "<< /V (A) >>", false},
        {"name and string", "<< /V /A >>", "<< /V (A) >>", false},
        {"integer and real of one value", "<< /W 1 >>", "<< /W 1.0 >>", false},
        {"positive and negative zero", "<< /W 0.0 >>", "<< /W -0.0 >>", false},
        {"other key", "<< /W 1 >>", "<< /LW 1 >>", false},
        {"keys in another order", "<< /A 1 /B 2 >>", "<< /B 2 /A 1 >>", false},
        {"more entries", "<< /A 1 >>", "<< /A 1 /B 2 >>", false},
        {"repeated key merged", "<< /A 1 /A 2 >>", "<< /A 2 >>", false},
        {"references are not shared", "<< /P 1 0 R >>", "<< /P 1 0 R >>", false},
        {"arrays are not plain", "<< /D [0 1] >>", "<< /D [0 1] >>", false},
        {"dictionaries are not plain", "<< /D << /A 1 >> >>", "<< /D << /A 1 >> >>", false},
        {"large dictionaries are not shared", "<< /A 1 /B 1 /C 1 /D 1 /E 1 /F 1 /G 1 /H 1 /I 1 /J 1 /K 1 /L 1 /M 1 /N 1 /O 1 /P 1 /Q 1 >>",
         "<< /A 1 /B 1 /C 1 /D 1 /E 1 /F 1 /G 1 /H 1 /I 1 /J 1 /K 1 /L 1 /M 1 /N 1 /O 1 /P 1 /Q 1 >>", false},
    };
    for (const Case& test : cases) {
        Arena arena;
        const Object first = parsed(arena, test.first);
        const Object second = parsed(arena, test.second);
        EXPECT_EQ(first.as_dictionary()->entries().data() == second.as_dictionary()->entries().data(), test.shared) << test.name;
        Arena alone;
        EXPECT_EQ(second, parsed(alone, test.second)) << test.name;
    }
}

TEST(ArenaTest, ShortStringsOfEqualBytesAreShared)
{
    struct Case {
        const char* name;
        std::string_view first;
        std::string_view second;
        bool shared;
    };
    const std::string long_string = "(" + std::string(33, 'x') + ")";
    const std::vector<Case> cases = {
        {"copied bytes", "(https://example.org/1)", "(https://example.org/1)", true},
        {"decoded escapes", "(Link 1 \\(see\\) here)", "(Link 1 \\(see\\) here)", true},
        {"decoded hexadecimal", "<0123456789ABCDEF>", "<0123456789ABCDEF>", true},
        {"literal and hexadecimal of the same bytes", "(A)", "<41>", true},
        {"other bytes", "(abc)", "(abd)", false},
        {"long strings are copied", long_string, long_string, false},
    };
    for (const Case& test : cases) {
        Arena arena;
        const String first = *parsed(arena, test.first).as_string();
        const String second = *parsed(arena, test.second).as_string();
        EXPECT_EQ(first.bytes.data() == second.bytes.data(), test.shared) << test.name;
        Arena alone;
        EXPECT_EQ(second, *parsed(alone, test.second).as_string()) << test.name;
    }
}

TEST(ArenaTest, SharedStringsGiveTheirReservationBack)
{
    Arena arena;
    const std::string_view kept = arena.share("repeated");
    char* reserved = arena.reserve(16);
    std::memcpy(reserved, "repeated", 8);
    EXPECT_EQ(arena.commit_shared(8).data(), kept.data());
    // Nothing was kept of the reservation, so the next one starts at the same place.
    EXPECT_EQ(arena.reserve(16), reserved);
    EXPECT_EQ(arena.commit_shared(0), "");
    EXPECT_EQ(kept, "repeated");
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

// Large dictionaries are ordered by key as well; find() must give what a walk over the entries
// gives, for keys present, merged, absent, empty, prefixes of others and bytes above 0x7F.
TEST(ArenaTest, DictionariesFindEveryKeyAsAWalkOverTheirEntriesDoes)
{
    for (const std::size_t size : {1, 16, 30, 31, 32, 100, 5'000}) {
        Arena arena;
        std::vector<std::string> keys;
        for (std::size_t index = 0; index < size; ++index) {
            // Shuffled, of differing lengths, sharing prefixes ("1", "10", "100").
            keys.push_back(index % 5 == 4 ? fmt::format("\xff{}", index) : fmt::format("{}", index * 7 % size));
        }
        std::vector<DictionaryEntry> entries;
        for (std::size_t index = 0; index < size; ++index) {
            entries.push_back({arena.key(keys[index]), Object(static_cast<int>(index))});
        }
        // Written again: merged into its first place with the value written last.
        entries.push_back({arena.key(keys.front()), Object(-1)});
        const Dictionary dictionary = arena.dictionary(entries);
        ASSERT_EQ(dictionary.size(), size) << size;
        EXPECT_EQ(dictionary.keyed(), size + 1 >= 32) << size;
        EXPECT_EQ(*dictionary.find(keys.front()), Object(-1)) << size;

        const Dictionary walked(dictionary.entries());
        ASSERT_FALSE(walked.keyed());
        std::vector<std::string> probes = {"", "0 ", "00", "9999999", "\xff", "\xff\xff", "A", "~"};
        probes.insert(probes.end(), keys.begin(), keys.end());
        for (const std::string& probe : probes) {
            EXPECT_EQ(dictionary.find(probe), walked.find(probe)) << size << " " << probe;
        }
        // An object made from the dictionary gives it back ordered as it was.
        EXPECT_EQ(Object(dictionary).as_dictionary()->keyed(), dictionary.keyed());
        EXPECT_EQ(*Object(dictionary).as_dictionary(), dictionary);
    }
}

}  // namespace
}  // namespace tessik::pdf
