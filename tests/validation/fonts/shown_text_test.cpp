#include <tessik/content/kept_drawn_text.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/fonts/shown_text_reader.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "font_documents.hpp"

namespace tessik::font_embedding {
namespace {

using content_support::ShownCodeSet;
using content_support::ShownText;
using font_test::StreamObject;

// An embedded CMap with one- and two-byte codes, beside Identity-H.
const std::string mixed_cmap = "1 begincodespacerange <00> <7F> endcodespacerange\n"
                               "1 begincodespacerange <8000> <FFFF> endcodespacerange\n"
                               "1 begincidrange <00> <7F> 1 endcidrange\n"
                               "1 begincidrange <8000> <80FF> 200 endcidrange\n";

pdf::Document type0_document(const std::string& encoding, const std::string& cmap = mixed_cmap)
{
    return font_test::load(
        {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " + encoding + " /DescendantFonts [6 0 R] >>"},
         {6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X >>"},
         {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
        {StreamObject{7, "", cmap}});
}

std::set<std::string> codes_of(const ShownCodeSet& codes)
{
    std::set<std::string> held;
    codes.any_of([&](std::string_view code) {
        held.emplace(code);
        return false;
    });
    return held;
}

// The decoder of the /Encoding of the Type 0 font of a type0_document.
CmapDecoder encoding_decoder(const pdf::Document& document)
{
    PredefinedCmapCache predefined;
    work_ledger::WorkLedger work(font_test::default_limits);
    auto decoder = resolve_cmap_decoder(document, *font_test::dictionary(document, 5).find("Encoding"), work,
                                        predefined);
    EXPECT_TRUE(decoder.has_value());
    return decoder ? std::move(*decoder) : CmapDecoder{CmapDecoder::Unavailable{}};
}

// What `shown` drew gives what its strings give, each read alone: the CIDs and the codes of all
// of them, or none when one of them does not decode or cannot be cut. A code never runs on from
// one string into the next.
void expect_read_string_by_string(const ShownText& shown, const CmapDecoder& decoder,
                                  const std::vector<std::string>& strings)
{
    std::optional<std::set<std::uint16_t>> cids = std::set<std::uint16_t>();
    std::optional<std::set<std::string>> codes = std::set<std::string>();
    for (const std::string& string : strings) {
        const auto decoded = decoder.decode(string);
        if (cids && decoded) {
            cids->insert(decoded->begin(), decoded->end());
        } else {
            cids.reset();
        }
        const auto cut = decoder.codes(string);
        if (codes && cut) {
            codes->insert(cut->begin(), cut->end());
        } else {
            codes.reset();
        }
    }
    EXPECT_EQ(shown.drawn_cids(), cids);
    std::set<std::string> visited;
    const bool each = shown.each_drawn_code([&](std::string_view code) { visited.emplace(code); });
    ASSERT_EQ(each, codes.has_value());
    if (codes) {
        EXPECT_EQ(visited, *codes);
    }
}

// The drawn bytes of many operators give what their strings give, each read alone. Pieces of odd
// and even lengths end in incomplete codes, which are invalid codes of their own string and never
// joined to the next; some come again in a row, and the last rounds may show bytes that no range
// covers.
TEST(ShownText, EachDrawnStringIsReadAlone)
{
    const std::vector<std::string> alphabet = {"\x41", "\x80", "\x80\x41", "\x41\x80\x01", "\x80\x02\x80",
                                               "\x41\x42\x43\x44\x80", "\x90"};
    std::mt19937 random(11);
    for (const std::string encoding : {"7 0 R", "/Identity-H"}) {
        SCOPED_TRACE(encoding);
        const auto document = type0_document(encoding);
        const CmapDecoder decoder = encoding_decoder(document);
        work_ledger::WorkLedger work(font_test::default_limits);
        ShownTextReader reader(document, work);
        for (int round = 0; round < 120; ++round) {
            ShownText shown = reader.reading(pdf::Object(pdf::ObjectId{5, 0}));
            ASSERT_TRUE(shown.is_type0());
            std::vector<std::string> whole;
            const int pieces = 1 + static_cast<int>(random() % 6);
            for (int piece = 0; piece < pieces; ++piece) {
                const std::string& bytes = alphabet[random() % (round < 80 ? alphabet.size() - 1 : alphabet.size())];
                for (std::size_t copy = 0, copies = 1 + random() % 4; copy < copies; ++copy) {
                    shown.record(bytes, true, {});
                    whole.push_back(bytes);
                }
            }
            SCOPED_TRACE(round);
            expect_read_string_by_string(shown, decoder, whole);
        }
    }
}

// Text recorded apart (a form's) and added to other readings, again and again in a row and
// nested as forms painted in forms are, reads as its strings written out, each alone; a kept text added
// a thousand times in a row costs no more marking than ten times.
TEST(ShownText, KeptTextAddedAgainReadsStringByString)
{
    const std::vector<std::string> alphabet = {"\x41", "\x80", "\x80\x41", "\x41\x80\x01", "\x80\x02\x80", "\x90"};
    std::mt19937 random(52);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    for (const std::string encoding : {"7 0 R", "/Identity-H"}) {
        SCOPED_TRACE(encoding);
        const auto document = type0_document(encoding);
        const CmapDecoder decoder = encoding_decoder(document);
        work_ledger::WorkLedger work(font_test::default_limits);
        const ShownText font = ShownTextReader(document, work).reading(pdf::Object(pdf::ObjectId{5, 0}));
        struct Kept {
            ShownText reading;
            std::vector<std::string> whole;
        };
        for (int round = 0; round < 60; ++round) {
            // Bytes that no range covers are drawn in a few rounds only.
            const std::size_t letters = round % 4 == 3 ? alphabet.size() : alphabet.size() - 1;
            const auto draw = [&](Kept& kept) {
                const std::string& bytes = alphabet[pick(letters)];
                kept.reading.record_drawn(bytes);
                kept.whole.push_back(bytes);
            };
            std::vector<Kept> level;
            for (int leaf = 0; leaf < 3; ++leaf) {
                Kept kept{font.empty_reading(true), {}};
                for (std::size_t piece = 0, pieces = 1 + pick(4); piece < pieces; ++piece) {
                    draw(kept);
                }
                level.push_back(std::move(kept));
            }
            // Two levels of forms painting forms; the top reading keeps nothing, as a page's.
            for (const bool keep : {true, true, false}) {
                std::vector<Kept> above;
                for (std::size_t reading = 0, readings = keep ? 3 : 1; reading < readings; ++reading) {
                    Kept kept{font.empty_reading(keep), {}};
                    for (std::size_t part = 0, parts = 1 + pick(4); part < parts; ++part) {
                        if (pick(3) == 0) {
                            draw(kept);
                            continue;
                        }
                        const Kept& painted = level[pick(level.size())];
                        for (std::size_t times = 1 + pick(5); times > 0; --times) {
                            kept.reading.add_recorded(painted.reading, std::nullopt, std::nullopt);
                            kept.whole.insert(kept.whole.end(), painted.whole.begin(), painted.whole.end());
                        }
                    }
                    above.push_back(std::move(kept));
                }
                level = std::move(above);
            }
            SCOPED_TRACE(round);
            expect_read_string_by_string(level.front().reading, decoder, level.front().whole);
        }
        // Odd text starts on one of a few carried states in turn (codes are read two bytes
        // ahead): read a few times, then free.
        ShownText form = font.empty_reading(true);
        form.record_drawn("\x41\x80\x01");
        const auto marked = [&](std::size_t times) {
            ShownText page = font.empty_reading(false);
            work_ledger::WorkCounts counts;
            for (std::size_t time = 0; time < times; ++time) {
                page.add_recorded(form, std::nullopt, std::nullopt, &counts);
            }
            return counts.drawn_bytes_marked;
        };
        EXPECT_LE(marked(10), 4 * 3);
        EXPECT_EQ(marked(1000), marked(10));
    }
}

// Each operator's own text is read alone: for CID 0 and for the codes the private-use check
// reads, by where it ran.
TEST(ShownText, OperatorsAreReadAloneByWhereTheyRan)
{
    const auto document = type0_document("/Identity-H");
    work_ledger::WorkLedger work(font_test::default_limits);
    ShownTextReader reader(document, work);
    ShownText shown = reader.reading(pdf::Object(pdf::ObjectId{5, 0}));
    const std::string a("\0A", 2);
    const std::string b("\0B", 2);
    shown.record(a, true, {});
    shown.record(b, false, {false, PdfObjectId{10, 0}, 4});
    shown.record(std::string("\0C", 2), true, {true, PdfObjectId{10, 0}, 4});
    shown.record(a, false, {false, std::nullopt, 4});
    EXPECT_FALSE(shown.some_run_shows_cid_zero());
    EXPECT_EQ(shown.runs(), 4u);
    EXPECT_EQ(codes_of(shown.unreplaced_codes()), (std::set<std::string>{a}));
    ASSERT_EQ(shown.marked_codes().size(), 1u);
    EXPECT_EQ(shown.marked_codes().begin()->first, (std::pair{PdfObjectId{10, 0}, std::int64_t{4}}));
    EXPECT_EQ(codes_of(shown.marked_codes().begin()->second), (std::set<std::string>{b}));
    // Drawn in mode 3 or not, the bytes of one operator read alone end in a CID of their own.
    shown.record(std::string("\0D\0", 3), false, {});
    EXPECT_TRUE(shown.some_run_shows_cid_zero());
    EXPECT_EQ(shown.drawn_cids(), (std::set<std::uint16_t>{'A', 'C'}));

    // Single-byte fonts keep byte values; an unknown /Encoding cuts nothing.
    ShownText simple = reader.reading(pdf::Object(pdf::ObjectId{8, 0}));
    EXPECT_FALSE(simple.is_type0());
    simple.record("ab", false, {});
    EXPECT_FALSE(simple.any_drawn());
    EXPECT_EQ(codes_of(simple.unreplaced_codes()), (std::set<std::string>{"a", "b"}));
    const auto unknown = type0_document("/NoSuchCMap");
    ShownText unreadable = ShownTextReader(unknown, work).reading(pdf::Object(pdf::ObjectId{5, 0}));
    unreadable.record(a, true, {});
    EXPECT_EQ(unreadable.drawn_cids(), std::nullopt);
    EXPECT_FALSE(unreadable.each_drawn_code([](std::string_view) {}));
    EXPECT_TRUE(unreadable.unreplaced_codes().empty());
}

// A use joined to another (a font recorded again as another's descendant) gains its text; with
// the drawn text forgotten, only the operators' text.
TEST(ShownText, AppendAndForgetDrawn)
{
    ShownText first;
    first.record("ab", true, {});
    ShownText second;
    second.record("c", true, {false, PdfObjectId{3, 0}, 1});
    ShownText joined = first;
    joined.append(second);
    EXPECT_EQ(joined.runs(), 2u);
    EXPECT_TRUE(joined.drawn_bytes().test('c'));
    EXPECT_EQ(joined.marked_codes().size(), 1u);
    ShownText undrawn = second;
    undrawn.forget_drawn();
    EXPECT_FALSE(undrawn.any_drawn());
    EXPECT_TRUE(undrawn.any_run());
    ShownText empty;
    empty.append(undrawn);
    EXPECT_FALSE(empty.any_drawn());
    EXPECT_EQ(empty.runs(), 1u);
}

// Codes shown over and over keep the set at what is distinct.
TEST(ShownText, CodeSetsHoldEachCodeOnce)
{
    ShownCodeSet codes;
    for (int round = 0; round < 100'000; ++round) {
        const char code[2] = {static_cast<char>(0x80 + round % 3), 'x'};
        codes.insert(std::string_view(code, 2));
        codes.insert("q");
    }
    std::size_t visits = 0;
    codes.any_of([&](std::string_view) {
        ++visits;
        return false;
    });
    EXPECT_LE(visits, 1u + 2 * 3 + 16);
    EXPECT_EQ(codes_of(codes), (std::set<std::string>{"q", "\x80x", "\x81x", "\x82x"}));
}

// Codes are held by their length: a set merged from two others holds exactly their codes,
// whatever their lengths and bytes (a one-byte code is no two-byte code with a zero byte before
// it), and merging leaves the sets it came from as they were.
TEST(ShownText, CodesOfEveryLengthMergeToTheirUnion)
{
    const std::vector<std::string> left_codes{"\x80", std::string("\x00\x80", 2), "\x80\x81", "\x80\x81\x82",
                                              "\x80\x81\x82\x83"};
    const std::vector<std::string> right_codes{"\x81", "\x80\x81", std::string("\x00\x80\x81", 3),
                                               std::string("\x00\x00\x00\x80", 4), "\xFF\xFF"};
    ShownCodeSet left;
    ShownCodeSet right;
    for (int round = 0; round < 40; ++round) {
        for (const std::string& code : left_codes) {
            left.insert(code);
        }
        for (const std::string& code : right_codes) {
            right.insert(code);
        }
    }
    ShownCodeSet merged;
    merged.insert_all(left);
    merged.insert_all(right);
    std::set<std::string> both(left_codes.begin(), left_codes.end());
    both.insert(right_codes.begin(), right_codes.end());
    EXPECT_EQ(codes_of(merged), both);
    EXPECT_EQ(codes_of(left), std::set<std::string>(left_codes.begin(), left_codes.end()));
    EXPECT_EQ(codes_of(right), std::set<std::string>(right_codes.begin(), right_codes.end()));
}

// A two-byte code from a number below 32,768.
std::string two_byte(int value)
{
    return std::string{static_cast<char>(0x80 + value / 256), static_cast<char>(value % 256)};
}

// The first `count` two-byte codes.
ShownCodeSet two_byte_codes(int count)
{
    ShownCodeSet codes;
    for (int value = 0; value < count; ++value) {
        codes.insert(two_byte(value));
    }
    return codes;
}

// A recorded set comes again from every form and page that paints it: merged again, whole or
// through a set that merged it, it costs no step per code, while sets that share codes and then
// change keep their changes to themselves.
TEST(ShownText, CodeSetsMergedAgainCostNoStepPerCode)
{
    const ShownCodeSet shown = two_byte_codes(1000);
    ShownCodeSet recorded;  // merged from what the operators showed, as a recording's set is
    recorded.insert_all(shown);
    ShownCodeSet page;
    page.insert(two_byte(5000));
    page.insert("a");
    work_ledger::WorkCounts counts;
    for (int painter = 0; painter < 1000; ++painter) {
        ShownCodeSet painting;
        painting.insert_all(recorded, &counts);
        page.insert_all(painting, &counts);
        page.insert_all(recorded, &counts);
    }
    // The first merge may go through the codes once; none after it does.
    EXPECT_LE(counts.shown_codes_merged, 1000u);
    EXPECT_EQ(codes_of(page).size(), 1002u);

    ShownCodeSet changed = recorded;
    changed.insert(two_byte(3000));
    ShownCodeSet sharing;
    sharing.insert_all(recorded);
    sharing.insert(two_byte(4000));
    EXPECT_EQ(codes_of(recorded), codes_of(shown));
    page.insert_all(changed);
    page.insert_all(sharing);
    EXPECT_TRUE(codes_of(page).contains(two_byte(3000)));
    EXPECT_TRUE(codes_of(page).contains(two_byte(4000)));
    EXPECT_EQ(codes_of(page).size(), 1004u);
}

// Painters that each show a code of their own and merge one large recorded set, in either
// order, share its codes: neither they nor the page that merges them all go through its codes
// per painter, and visiting the page's codes meets each painter's code and the large set once.
TEST(ShownText, PaintersWithCodesOfTheirOwnShareALargeSet)
{
    const ShownCodeSet recorded = two_byte_codes(2000);
    for (const bool own_code_first : {true, false}) {
        SCOPED_TRACE(own_code_first ? "own code first" : "own code last");
        ShownCodeSet page;
        work_ledger::WorkCounts counts;
        for (int painter = 0; painter < 1000; ++painter) {
            ShownCodeSet painting;
            if (own_code_first) {
                painting.insert(two_byte(3000 + painter));
            }
            painting.insert_all(recorded, &counts);
            if (!own_code_first) {
                painting.insert(two_byte(3000 + painter));
            }
            page.insert_all(painting, &counts);
        }
        EXPECT_LE(counts.shown_codes_merged, 1000u);
        std::size_t visits = 0;
        page.any_of([&](std::string_view) {
            ++visits;
            return false;
        });
        EXPECT_LE(visits, 2000u + 2 * 1000 + 16);
        EXPECT_EQ(codes_of(page).size(), 3000u);
        EXPECT_EQ(codes_of(recorded).size(), 2000u);
    }
}

// CMaps of one- and four-byte codes, the shorter code space listed first or last: one-byte codes
// are decided as soon as they come, four-byte ones once their bytes are at hand, and each drawn
// string reads as it does alone.
const std::string short_space_first = "1 begincodespacerange <00> <7F> endcodespacerange\n"
                                      "1 begincodespacerange <80000000> <FFFFFFFF> endcodespacerange\n"
                                      "1 begincidrange <00> <7F> 1 endcidrange\n"
                                      "1 begincidrange <80000000> <800000FF> 200 endcidrange\n";
const std::string long_space_first = "1 begincodespacerange <80000000> <FFFFFFFF> endcodespacerange\n"
                                     "1 begincodespacerange <00> <7F> endcodespacerange\n"
                                     "1 begincidrange <00> <7F> 1 endcidrange\n"
                                     "1 begincidrange <80000000> <800000FF> 200 endcidrange\n";

TEST(ShownText, OneAndFourByteCodesReadStringByString)
{
    const std::vector<std::string> alphabet = {"\x41", "\x41\x42\x43", "\x80", "\x80\x00", "\x00\x07",
                                               "\x80\x00\x00\x05", "\x44\x80\x00\x00", "\x90"};
    std::mt19937 random(54);
    for (const std::string& cmap : {short_space_first, long_space_first}) {
        const auto document = type0_document("7 0 R", cmap);
        const CmapDecoder decoder = encoding_decoder(document);
        work_ledger::WorkLedger work(font_test::default_limits);
        ShownTextReader reader(document, work);
        for (int round = 0; round < 200; ++round) {
            ShownText shown = reader.reading(pdf::Object(pdf::ObjectId{5, 0}));
            std::vector<std::string> whole;
            for (int piece = 0, pieces = 1 + static_cast<int>(random() % 8); piece < pieces; ++piece) {
                const std::string& bytes = alphabet[random() % (round < 150 ? alphabet.size() - 1 : alphabet.size())];
                shown.record(bytes, true, {});
                whole.push_back(bytes);
            }
            SCOPED_TRACE(round);
            expect_read_string_by_string(shown, decoder, whole);
        }
    }
}

// Painters each drawing codes of their own before a text form they all paint: their one-byte
// codes are decided at once, without waiting for four bytes, so the form's text is read from one
// carried state and marked about once however many painters there are (a painter would otherwise
// start it from bytes of its own).
TEST(ShownText, TextPaintedAfterWholeCodesOfManyPaintersIsReadOnce)
{
    std::string text;
    for (int code = 0; code < 256; ++code) {
        text += std::string("\x80\x00\x00", 3) + static_cast<char>(code);
    }
    for (const bool short_first : {true, false}) {
        SCOPED_TRACE(short_first ? "short space first" : "long space first");
        const auto document = type0_document("7 0 R", short_first ? short_space_first : long_space_first);
        work_ledger::WorkLedger work(font_test::default_limits);
        const ShownText font = ShownTextReader(document, work).reading(pdf::Object(pdf::ObjectId{5, 0}));
        ShownText form = font.empty_reading(true);
        form.record_drawn(text);
        const auto marked = [&](int painters) {
            ShownText page = font.empty_reading(false);
            work_ledger::WorkCounts counts;
            for (int painter = 0; painter < painters; ++painter) {
                ShownText painting = font.empty_reading(true);
                const char own[] = {static_cast<char>(painter / 128 % 128), static_cast<char>(painter % 128), 'A'};
                painting.record_drawn(std::string_view(own, sizeof own), &counts);
                painting.add_recorded(form, std::nullopt, std::nullopt, &counts);
                page.add_recorded(painting, std::nullopt, std::nullopt, &counts);
            }
            return counts.drawn_bytes_marked;
        };
        EXPECT_LE(marked(1000), text.size() + 1000 * 3);
    }
}

}  // namespace
}  // namespace tessik::font_embedding
