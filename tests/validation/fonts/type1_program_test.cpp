#include <tessik/fonts/type1_program.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tessik::font_embedding {
namespace {

std::string bytes(std::initializer_list<unsigned> values)
{
    std::string result;
    for (const auto value : values) {
        result.push_back(static_cast<char>(value));
    }
    return result;
}

// Type 1 encryption, the inverse of type1_decrypt: `random` leading bytes, then the plain text.
std::string encrypt(std::string_view plain, std::uint16_t key, std::size_t random = 4)
{
    std::string input(random, 'x');
    input += plain;
    std::string cipher;
    std::uint32_t r = key;
    for (const char byte : input) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(byte) ^ (r >> 8));
        cipher.push_back(static_cast<char>(c));
        r = ((c + r) * 52845 + 22719) & 0xFFFF;
    }
    return cipher;
}

std::string hex(std::string_view data, std::size_t line_length)
{
    std::string text;
    for (std::size_t index = 0; index < data.size(); ++index) {
        text += fmt::format("{:02x}", static_cast<unsigned char>(data[index]));
        if ((index + 1) % line_length == 0) {
            text += "\r\n";
        }
    }
    return text;
}

// A program of a clear-text part and a private part, encrypted in binary.
std::string program(std::string_view clear, std::string_view private_plain)
{
    return fmt::format("{}currentfile eexec\n{}", clear, encrypt(private_plain, 55665));
}

// One /CharStrings entry whose charstring holds `plain` after lenIV random bytes.
std::string entry(std::string_view name, std::string_view plain, std::size_t len_iv = 4,
                  std::string_view read_operator = "RD")
{
    const auto charstring = encrypt(plain, 4330, len_iv);
    return fmt::format("/{} {} {} {} ND\n", name, charstring.size(), read_operator, charstring);
}

// hsbw with side bearing 0 and the width as a one- or two-byte number.
std::string hsbw(int width)
{
    return width <= 107 ? bytes({139, static_cast<unsigned>(width + 139), 13})
                        : bytes({139, static_cast<unsigned>(247 + (width - 108) / 256),
                                 static_cast<unsigned>((width - 108) % 256), 13});
}

struct Afm {
    std::map<std::string, double> widths;
    std::map<std::uint8_t, std::string> codes;
};

// The "C code ; WX width ; N name ;" lines of the metrics.
Afm read_afm(const std::string& text)
{
    Afm afm;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string c, semicolon, wx, n, name;
        int code = 0;
        double width = 0;
        if (fields >> c >> code >> semicolon >> wx >> width >> semicolon >> n >> name && c == "C" && wx == "WX" &&
            n == "N") {
            afm.widths[name] = width;
            if (code >= 0) {
                afm.codes[static_cast<std::uint8_t>(code)] = name;
            }
        }
    }
    return afm;
}

// The private part with every "<length> RD " read by -| instead, and -| defined in place of RD.
std::string with_dash_bar_operator(std::string plain)
{
    for (auto position = plain.find(" RD "); position != std::string::npos; position = plain.find(" RD ", position)) {
        if (position > 0 && std::isdigit(static_cast<unsigned char>(plain[position - 1]))) {
            plain.replace(position + 1, 2, "-|");
        }
        position += 4;
    }
    const auto definition = plain.find("/RD {");
    if (definition != std::string::npos) {
        plain.replace(definition + 1, 2, "-|");
    }
    return plain;
}

Type1GlyphNames names_of(const std::map<std::string, double>& widths)
{
    std::vector<std::string> names;
    for (const auto& [name, width] : widths) {
        names.push_back(name);
    }
    return Type1GlyphNames(std::move(names));
}

Type1GlyphWidths widths_of(const std::map<std::string, double>& widths)
{
    return Type1GlyphWidths(std::vector<Type1GlyphWidths::value_type>(widths.begin(), widths.end()));
}

class RealType1FontTest : public ::testing::Test {
protected:
    const std::string pfb = test::read_fixture("type1/StandardSymbolsPS.pfb");
    const Afm afm = read_afm(test::read_fixture("type1/StandardSymbolsPS.afm"));

    // The decrypted private part of the fixture and its clear-text part.
    std::string clear() const
    {
        const auto payload = type1_pfb_payload(pfb);
        return payload.substr(0, payload.find("eexec") + 6);
    }
    std::string private_plain() const
    {
        const auto payload = type1_pfb_payload(pfb);
        const auto cipher = type1_eexec_ciphertext(std::string_view(payload).substr(payload.find("eexec") + 5));
        return type1_decrypt(cipher, 55665, 4);
    }
};

TEST_F(RealType1FontTest, NamesWidthsAndEncodingMatchTheMetrics)
{
    ASSERT_EQ(afm.widths.size(), 191U);
    EXPECT_EQ(type1_program_char_names(pfb), names_of(afm.widths));
    EXPECT_EQ(type1_program_charstring_widths(pfb), widths_of(afm.widths));
    const auto encoding = type1_program_encoding(pfb);
    Type1CodeNames codes;
    for (const auto& [code, name] : afm.codes) {
        codes.assign(code, name);
    }
    EXPECT_EQ(encoding.names, codes);
    EXPECT_FALSE(encoding.standard_base);
    EXPECT_TRUE(type1_pfb_payload(pfb).starts_with("%!PS-AdobeFont"));
}

TEST_F(RealType1FontTest, TheOtherReadOperatorAndHexadecimalEexecReadTheSame)
{
    // The same program with charstrings read by -| (defined in place of RD), then with its
    // private part in hexadecimal lines.
    const auto plain = with_dash_bar_operator(private_plain());
    ASSERT_EQ(plain.find(" RD "), std::string::npos);
    const auto with_dash_bar = clear() + encrypt(plain, 55665);
    EXPECT_EQ(type1_program_char_names(with_dash_bar), names_of(afm.widths));
    EXPECT_EQ(type1_program_charstring_widths(with_dash_bar), widths_of(afm.widths));

    const auto as_hex = clear() + hex(encrypt(private_plain(), 55665), 32) + "\n0000cleartomark\n";
    EXPECT_EQ(type1_program_charstring_widths(as_hex), widths_of(afm.widths));
}

TEST(Type1PfbTest, JoinsSegmentsUntilOneRunsPastTheEnd)
{
    const auto segment = [](unsigned type, std::string_view data) {
        const auto size = static_cast<unsigned>(data.size());
        return bytes({0x80, type, size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, size >> 24}) +
               std::string(data);
    };
    EXPECT_EQ(type1_pfb_payload(segment(1, "clear ") + segment(2, "binary") + segment(1, " tail") + segment(3, "")),
              "clear binary tail");
    // A declared length past the end stops the join; a type-3 header ends it too.
    auto truncated = segment(1, "clear ") + segment(2, "binary");
    truncated.resize(truncated.size() - 1);
    EXPECT_EQ(type1_pfb_payload(truncated), "clear ");
    EXPECT_EQ(type1_pfb_payload(segment(1, "a") + segment(3, "") + segment(1, "b")), "a");
    auto huge = segment(1, "a");
    huge[2] = huge[3] = huge[4] = huge[5] = static_cast<char>(0xFF);
    EXPECT_EQ(type1_pfb_payload(huge), "");
    // Data that is not PFB stays as it is.
    EXPECT_EQ(type1_pfb_payload("%!PS"), "%!PS");
    EXPECT_EQ(type1_pfb_payload(bytes({0x80})), bytes({0x80}));
}

TEST(Type1EexecTest, HexadecimalOrBinaryByTheFirstFourBytes)
{
    EXPECT_EQ(type1_eexec_ciphertext(" \r\n0a 1B\n2c3d4"), bytes({0x0a, 0x1b, 0x2c, 0x3d}));
    EXPECT_EQ(type1_eexec_ciphertext("\nab"), bytes({0xab}));  // fewer than four digits, all hex
    EXPECT_EQ(type1_eexec_ciphertext("abcz0102"), "abcz0102");  // binary: 'z' among the first four
    EXPECT_EQ(type1_eexec_ciphertext("ab cd ef 01 zz"), bytes({0xab, 0xcd, 0xef, 0x01}));
    EXPECT_EQ(type1_eexec_ciphertext(""), "");
    EXPECT_EQ(type1_decrypt(encrypt("plain", 4330, 2), 4330, 2), "plain");
    EXPECT_EQ(type1_decrypt("abcd", 55665, 4), "");
}

// Decryption takes eight bytes per step of its state chain: every length around one and two
// steps, every byte value, both keys and dropped prefixes of every length up to past the input
// must give back what was encrypted.
TEST(Type1EexecTest, DecryptionUndoesEncryptionAtEveryLength)
{
    std::string every_byte;
    for (unsigned value = 0; value < 256; ++value) {
        every_byte.push_back(static_cast<char>((value * 97 + 13) % 256));
    }
    for (const std::uint16_t key : {std::uint16_t{4330}, std::uint16_t{55665}}) {
        for (std::size_t length = 0; length <= 25; ++length) {
            for (std::size_t random = 0; random <= 9; ++random) {
                const auto plain = every_byte.substr(length * 11 % 200, length);
                EXPECT_EQ(type1_decrypt(encrypt(plain, key, random), key, random), plain)
                    << "key " << key << ", length " << length << ", dropped " << random;
            }
        }
        EXPECT_EQ(type1_decrypt(encrypt(every_byte, key, 3), key, 3), every_byte) << key;
        EXPECT_EQ(type1_decrypt(encrypt("abc", key, 0), key, 7), "") << key;  // drops more than there is
    }
}

TEST(Type1WidthTest, CharstringNumbersAndOperators)
{
    const std::pair<std::string, std::optional<double>> cases[] = {
        {bytes({139, 139 + 100, 13}), 100},                          // hsbw 0 100
        {bytes({139, 248, 136, 13}), 500},                            // 247..250: 1 * 256 + 136 + 108
        {bytes({139, 139, 248, 236, 139, 12, 7}), 600},               // sbw 0 0 600 0
        {bytes({139, 255, 0, 0, 7, 208, 13}), 2000},                  // 255: a 32-bit number
        {bytes({139, 255, 0xFF, 0xFF, 0xFF, 0x38, 13}), -200},
        {bytes({139, 251, 0, 13}), -108},                             // 251..254 are negative
        {bytes({139, 28, 0x01, 0x00, 13}), 256},                      // 28: 16 bits, as in CFF
        {bytes({139, 29, 0, 0, 0x01, 0x00, 13}), 256},                // 29: 32 bits
        {bytes({139, 13}), std::nullopt},                             // one operand
        {bytes({139, 139, 21, 13}), std::nullopt},                    // another operator first
        {bytes({139, 139, 139, 12, 6}), std::nullopt},                // escape, but not sbw
        {bytes({139, 247}), std::nullopt},                            // cut inside a number
        {bytes({139, 139}), std::nullopt},                            // no operator
        {bytes({139, 255, 0, 0, 0x15, 0xB4, 149, 12, 12, 13}), 555.6},  // hsbw 0 (5556 10 div)
        {bytes({139, 139, 139, 12, 12, 13}), std::nullopt},           // a division by 0
        {bytes({139, 12, 12, 13}), std::nullopt},                     // div with one operand
    };
    for (const auto& [charstring, width] : cases) {
        EXPECT_EQ(type1_charstring_width(charstring), width) << testing::PrintToString(charstring);
    }
}

TEST(Type1WidthTest, LenIvAndTheEntryScan)
{
    const auto with_len_iv = [](std::string_view len_iv_text, std::size_t len_iv) {
        return program("", fmt::format("/lenIV {} def /CharStrings 2 dict begin\n{}", len_iv_text,
                                       entry("A", hsbw(500), len_iv)));
    };
    EXPECT_EQ(type1_program_charstring_widths(with_len_iv("0", 0)), (Type1GlyphWidths{{"A", 500}}));
    EXPECT_EQ(type1_program_charstring_widths(with_len_iv("-1", 4)), (Type1GlyphWidths{{"A", 500}}));
    EXPECT_EQ(type1_program_charstring_widths(with_len_iv("x", 4)), (Type1GlyphWidths{{"A", 500}}));

    // Names run to white space or a delimiter ("D_x", "f_k" as Latin Modern names ligatures); a
    // name without a length after it ends the width map there, and the name set takes it.
    const auto text = program("", "/CharStrings 4 dict begin\n" + entry("A.alt", hsbw(300)) +
                                      entry("B", hsbw(400), 4, "-|") + entry("B", hsbw(450)) +
                                      entry("D_x", hsbw(600)) + "/C {hsbw} ND\n" + entry("E", hsbw(700)));
    EXPECT_EQ(type1_program_charstring_widths(text),
              (Type1GlyphWidths{{"A.alt", 300}, {"B", 450}, {"D_x", 600}}));
    EXPECT_EQ(type1_program_char_names(text), (Type1GlyphNames{"A.alt", "B", "C", "D_x", "E"}));

    // Long charstrings: the width operator read where it lies, before or after the first 64
    // bytes, and an escape that those 64 bytes cut read whole (sbw at bytes 63 and 64).
    const std::string zeros(200, static_cast<char>(139));
    const auto long_program = program(
        "", "/CharStrings 3 dict begin\n" + entry("A", hsbw(500) + zeros) +
                entry("B", bytes({139, 139 + 100}) + zeros + bytes({13})) +
                entry("C", bytes({139, 139, 139 + 70}) + zeros.substr(0, 60) + bytes({12, 7}) + zeros));
    EXPECT_EQ(type1_program_charstring_widths(long_program),
              (Type1GlyphWidths{{"A", 500}, {"B", 100}, {"C", 70}}));
    // The first decrypted prefix is 16 bytes: the width operator at its last byte, one past it,
    // an escape it cuts in two, and a number it cuts.
    const auto cut_at = [&](std::string_view name, std::size_t zeros_before, std::string_view tail) {
        return entry(name, bytes({139, 139 + 40}) + zeros.substr(0, zeros_before) + std::string(tail) + zeros);
    };
    const auto cut_program = program(
        "", "/CharStrings 4 dict begin\n" + cut_at("A", 13, bytes({13})) + cut_at("B", 14, bytes({13})) +
                entry("C", bytes({139, 139, 139 + 50}) + zeros.substr(0, 12) + bytes({12, 7}) + zeros) +
                cut_at("D", 12, bytes({255, 0, 0, 0, 1, 13})));
    EXPECT_EQ(type1_program_charstring_widths(cut_program),
              (Type1GlyphWidths{{"A", 40}, {"B", 40}, {"C", 50}, {"D", 40}}));

    // A length past the end of the private part ends the scan; a charstring no longer than lenIV
    // gives no width.
    EXPECT_TRUE(type1_program_charstring_widths(program("", "/CharStrings /A 900 RD xx")).empty());
    EXPECT_TRUE(type1_program_charstring_widths(program("", "/CharStrings " + entry("A", "", 4))).empty());
    EXPECT_TRUE(type1_program_charstring_widths("/CharStrings no eexec").empty());
}

TEST(Type1NamesTest, DefinitionPatterns)
{
    const std::pair<std::string_view, bool> cases[] = {
        {" 83 RD ", true}, {"\t{ pop }", true}, {" -5 RD", true}, {" 83 -| ", true}, {" 83RD", true},
        {" 83 ND", false}, {" RD", false}, {" - RD", false}, {"\v83 RD", false}, {"", false},
    };
    for (const auto& [after_name, expected] : cases) {
        EXPECT_EQ(is_type1_charstring_definition(after_name), expected) << after_name;
    }
    // Only names after /CharStrings count, and only valid UTF-8 names join the set.
    const auto text = program("", "/Subrs 1 RD x /CharStrings /A 1 RD x /\xFF 1 RD x");
    EXPECT_EQ(type1_program_char_names(text), (Type1GlyphNames{"A"}));
    EXPECT_TRUE(type1_program_char_names(program("", "/A 1 RD x")).empty());
    EXPECT_TRUE(type1_program_char_names("/CharStrings /A 1 RD x").empty());
    // The dictionary is found by its whole key: a shorter key before it does not start the scan.
    EXPECT_EQ(type1_program_char_names(program("", "/CharString /A 1 RD x /CharStrings /B 1 RD x")),
              (Type1GlyphNames{"B"}));
    EXPECT_TRUE(type1_program_char_names(program("", "/A 1 RD x /CharString")).empty());
}

TEST(Type1EncodingTest, DupPutWindowsAndTheStandardBase)
{
    const auto encoding = type1_program_encoding(
        "%!PS\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
        "dup 65 /A put dup +66 /B put dup 256 /X put dup -1 /Y put dup 67 / put dup 65 /A2 put\n"
        "dup 70/F put dup 71/G/H put\n"
        "dup 68 C put readonly def\n dup 69 /E put\ncurrentfile eexec\n");
    // A name written against its code ("dup 70/F put") counts; "71/G/H" is two names, no window.
    EXPECT_EQ(encoding.names, (Type1CodeNames{{65, "A2"}, {66, "B"}, {70, "F"}}));
    EXPECT_FALSE(encoding.standard_base);

    const auto standard = type1_program_encoding("/FontName /X def /Encoding StandardEncoding def");
    EXPECT_TRUE(standard.names.empty());
    EXPECT_TRUE(standard.standard_base);
    const auto standard_name = [](std::uint8_t code) -> std::optional<std::string_view> {
        return code == 32 ? std::optional<std::string_view>("space") : std::nullopt;
    };
    EXPECT_EQ(standard.glyph_name(32, standard_name), "space");
    EXPECT_EQ(standard.glyph_name(1, standard_name), std::nullopt);
    EXPECT_EQ(encoding.glyph_name(65, standard_name), "A2");
    EXPECT_EQ(encoding.glyph_name(32, standard_name), std::nullopt);
    // Only the clear text counts: an /Encoding after eexec is not read.
    EXPECT_TRUE(type1_program_encoding(program("", "/Encoding StandardEncoding def")) == Type1ProgramEncoding{});
}

TEST(Type1CharSetTest, SplitsAtSlashes)
{
    EXPECT_EQ(type1_charset_names("/A/B /C"), (std::vector<std::string_view>{"A", "B", "C"}));
    EXPECT_EQ(type1_charset_names("x/A//\t/B "), (std::vector<std::string_view>{"A", "B"}));
    // Sorted by bytes, each name once.
    EXPECT_EQ(type1_charset_names("/b /abcdefghj/a/b/abcdefghi/A"),
              (std::vector<std::string_view>{"A", "a", "abcdefghi", "abcdefghj", "b"}));
    EXPECT_TRUE(type1_charset_names("").empty());
    EXPECT_TRUE(type1_charset_names("/A/\xFF").empty());
}

// Names are ordered and found by their first eight bytes first: the order and the lookups must
// still be those of whole names, for names that share those bytes, are shorter than eight, hold
// bytes above 0x7F or come twice.
TEST(Type1GlyphTableTest, OrderAndLookupsAreThoseOfWholeNames)
{
    const std::vector<std::string> names = {
        "abcdefgh1", "abcdefgh", "abcdefgh0", "abcdefgh1", "A.alt", "AE", "A", "\xC3\xA9", "e", "\xC3\xA8", "\xC3\xA9" "a", "\xC4\x80",
        std::string("a\0", 2), "a", "zzzzzzzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzzzzy", "A",
    };
    const std::set<std::string> expected_names(names.begin(), names.end());
    const Type1GlyphNames glyph_names(names);
    EXPECT_EQ(std::vector<std::string>(glyph_names.begin(), glyph_names.end()),
              std::vector<std::string>(expected_names.begin(), expected_names.end()));

    std::vector<Type1GlyphWidths::value_type> widths;
    std::map<std::string, double> expected_widths;
    for (std::size_t index = 0; index < names.size(); ++index) {
        widths.emplace_back(names[index], static_cast<double>(index));
        expected_widths.insert_or_assign(names[index], static_cast<double>(index));  // the last one counts
    }
    const Type1GlyphWidths glyph_widths(widths);
    EXPECT_EQ(std::vector<Type1GlyphWidths::value_type>(glyph_widths.begin(), glyph_widths.end()),
              std::vector<Type1GlyphWidths::value_type>(expected_widths.begin(), expected_widths.end()));

    auto looked_up = names;
    looked_up.insert(looked_up.end(), {"", "abcdefgh2", "abcdefg", "abcdefghi", "B", "\xC3", "zzzzzzzzzzzzzzzzzzzx"});
    for (const auto& name : looked_up) {
        EXPECT_EQ(glyph_names.contains(name), expected_names.contains(name)) << testing::PrintToString(name);
        const auto found = expected_widths.find(name);
        EXPECT_EQ(glyph_widths.find(name), found == expected_widths.end() ? std::nullopt : std::optional(found->second))
            << testing::PrintToString(name);
    }
}

TEST(CachedType1ProgramTest, EachAnswerIsComputedOnceFromTheSharedBytes)
{
    const auto text = std::make_shared<const std::string>(
        program("/Encoding StandardEncoding def\n", "/CharStrings 1 dict begin\n" + entry("A", hsbw(250))));
    const CachedType1Program cached(text);
    EXPECT_EQ(&cached.char_names(), &cached.char_names());
    EXPECT_EQ(cached.char_names(), (Type1GlyphNames{"A"}));
    EXPECT_EQ(cached.charstring_widths(), (Type1GlyphWidths{{"A", 250}}));
    EXPECT_TRUE(cached.encoding().standard_base);
    EXPECT_EQ(cached.bytes(), text);
}

}  // namespace
}  // namespace tessik::font_embedding
