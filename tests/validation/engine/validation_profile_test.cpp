/*
 * Pins the table of validation profiles and the ways text becomes a profile: a caller's spelling
 * through profile_from_str, and a document's XMP through declared_profile, whose part numbers
 * follow the integer reading tested with xmp_integer_value. The first tests loop over
 * all_validation_profiles, so a profile added to that array is checked by them at once; the later
 * ones run tables of input and expected result. For declarations, pdfa_xmp and pdfua_xmp build the
 * metadata, with_xmp puts it into an otherwise default document, and invalid and missing build the
 * refusals to compare with. Refusal texts are compared whole, so a change of wording fails here.
 */
#include <tessik/metadata/dates.hpp>
#include <tessik/engine/validation_profile.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::report {
namespace {

// Shifts only A to Z by the distance from 'A' ('B' is 'A' + 1 and gives 'b') and returns other
// characters as they are. The locale plays no part, unlike in std::tolower.
char lower_case(char letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// The facts of the profiles agree with each other: the names are made of the part and the
// conformance letter, each name reads back as its own profile, and the predicates that read the
// part agree with it. (The published rule totals are checked through the reports of the Python
// interface.)
TEST(ValidationProfileTest, FactsAgreeWithEachOther)
{
    std::set<std::string_view> short_names;
    std::set<std::string_view> display_names;
    for (std::size_t index = 0; index < all_validation_profiles.size(); ++index) {
        const ValidationProfile profile = all_validation_profiles[index];
        SCOPED_TRACE(display_name(profile));
        // The array must list the profiles in the order of their enumerator values, from 0 without
        // gaps; reordering only one of the two fails here.
        EXPECT_EQ(static_cast<std::size_t>(profile), index);
        // The second member of the insert result is false for a name already in the set, so a
        // shared name fails at the later profile. The sets keep views, not copies, so the names
        // must outlive each pass of the loop.
        EXPECT_TRUE(short_names.insert(as_str(profile)).second);
        EXPECT_TRUE(display_names.insert(display_name(profile)).second);
        EXPECT_EQ(profile_from_str(as_str(profile)), profile);
        EXPECT_EQ(profile_from_str(display_name(profile)), profile);
        EXPECT_GT(implemented_check_count(profile), 0u);

        const std::optional<std::uint8_t> part = pdfa_part(profile);
        const std::optional<char> conformance = pdfa_conformance(profile);
        // Asserted rather than expected, because the branch below tests only the part and then
        // dereferences the conformance too.
        ASSERT_EQ(part.has_value(), conformance.has_value());
        if (part) {
            // The std::uint8_t part is promoted to int by std::to_string and so becomes a digit,
            // not a raw character: part 2 with 'B' gives "2b", and the display name must then be
            // "PDF/A-2b".
            const std::string short_name = std::to_string(*part) + lower_case(*conformance);
            EXPECT_EQ(as_str(profile), short_name);
            EXPECT_EQ(display_name(profile), "PDF/A-" + short_name);
            EXPECT_TRUE(accepts_pdfa_conformance(profile, std::string(1, *conformance)));
        } else {
            // PDF/UA-1 is the one profile allowed to have no PDF/A part; a second such profile
            // would need its own expectation here.
            EXPECT_EQ(display_name(profile), "PDF/UA-1");
        }
        // An empty optional is unequal to 2 and to 3, so the three predicates below must be false
        // for PDF/UA-1 just as for part 1.
        const bool later_part = part == 2 || part == 3;
        EXPECT_EQ(is_pdfa_2_or_3(profile), later_part);
        EXPECT_EQ(permits_xref_streams(profile), later_part);
        EXPECT_EQ(permits_transparency(profile), later_part);
    }
}

// Within one PDF/A part a stricter level checks all that a laxer one does and more: A over U
// over B.
TEST(ValidationProfileTest, StricterLevelsCheckMore)
{
    // The rank is the letter's position in "BUA": B is 0, U is 1, A is 2. A letter outside the
    // three gives npos and would rank above them all.
    const auto level_rank = [](char conformance) { return std::string_view("BUA").find(conformance); };
    std::size_t compared = 0;
    for (const ValidationProfile lax : all_validation_profiles) {
        for (const ValidationProfile strict : all_validation_profiles) {
            // The first test is needed because two empty optionals compare equal: PDF/UA-1 would
            // pair with itself and its missing conformance would be dereferenced. The >= drops a
            // profile paired with itself and the reversed pairs, so 2b against 2a is compared
            // once, with 2b as the lax one.
            if (!pdfa_part(lax) || pdfa_part(lax) != pdfa_part(strict) ||
                level_rank(*pdfa_conformance(lax)) >= level_rank(*pdfa_conformance(strict))) {
                continue;
            }
            EXPECT_LT(implemented_check_count(lax), implemented_check_count(strict))
                << display_name(lax) << " " << display_name(strict);
            ++compared;
        }
    }
    // Without this the test would pass even if the condition above skipped every pair.
    EXPECT_GT(compared, 0u);
}

// One text and the profile it must give; an empty `expected` means that the text must be refused.
struct ParseCase {
    std::string text;
    std::optional<ValidationProfile> expected;
};

// The cases pin a tolerant reading: white space goes from both ends, ASCII case is ignored, '-',
// '/' and '_' are dropped, and a leading pdfa is removed before the names are matched. So
// "p-d-f/a_2/b" becomes "pdfa2b" and then "2b". What is left must match a name whole.
TEST(ValidationProfileTest, ParsesCallerText)
{
    const std::vector<ParseCase> cases = {
        {" PDF/A-2u ", ValidationProfile::PdfA2u},
        {"\t\xE3\x80\x80PDF/A-3a\xC2\xA0\n", ValidationProfile::PdfA3a},  // Unicode white space at both ends
        {"pdf_ua_1", ValidationProfile::PdfUa1},
        {"PDF/UA-1", ValidationProfile::PdfUa1},
        {"ua1", ValidationProfile::PdfUa1},
        {"1B", ValidationProfile::PdfA1b},
        {"PDFA1A", ValidationProfile::PdfA1a},
        {"PDF/A-UA1", ValidationProfile::PdfUa1},  // "pdfaua1" loses the pdfa prefix
        {"p-d-f/a_2/b", ValidationProfile::PdfA2b},
        {"pdfa", std::nullopt},   // nothing left after the prefix
        {"pdfua", std::nullopt},  // becomes "ua"
        {"A-1b", std::nullopt},   // "a1b": too short for a prefix, matches no name
        {"xy1b", std::nullopt},   // four bytes without the pdfa prefix
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2 b", std::nullopt},              // inner white space stays
        {"\xC3\x9C" "a1", std::nullopt},    // non-ASCII letters are not folded
        {"PDF/A-2u\xFF", std::nullopt},     // an invalid byte is not white space
    };
    for (const ParseCase& c : cases) {
        const auto parsed = profile_from_str(c.text);
        if (c.expected) {
            EXPECT_EQ(parsed, *c.expected) << c.text;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            // The error carries the text as the caller gave it, before trimming and folding: for "
            // " it holds the three spaces.
            EXPECT_EQ(parsed.error().input, c.text);
        }
    }
}

// The message keeps the caller's text untrimmed.
// Of the ASCII controls and the space, exactly those with Unicode's White_Space property are
// trimmed (not the information separators 0x1C-0x1F, which some libraries count as space).
TEST(ValidationProfileTest, TrimsExactlyTheAsciiWhiteSpace)
{
    const std::set<char> white_space = {'\t', '\n', '\v', '\f', '\r', ' '};
    for (int code = 0; code <= 0x7F; ++code) {
        // Skips the printable characters 0x21 to 0x7E. Some of them, such as '-', are ignored as
        // separators, so a text wrapped in them could parse without their being white space.
        if (code > 0x20 && code < 0x7F) {
            continue;
        }
        const char character = static_cast<char>(code);
        // The count-and-character constructor keeps code 0 as a real NUL at each end; built from a
        // C string it would vanish, and the plain name would parse.
        const std::string text = std::string(1, character) + "PDF/A-2b" + std::string(1, character);
        EXPECT_EQ(profile_from_str(text).has_value(), white_space.contains(character)) << "code " << code;
    }
}

TEST(ValidationProfileTest, ParseErrorMessageKeepsInput)
{
    const auto parsed = profile_from_str("  pdf/a-9z ");
    ASSERT_FALSE(parsed.has_value());
    // Three spaces follow the colon: one belongs to the message and two to the input. The trailing
    // space is kept as well.
    EXPECT_EQ(parsed.error().message(), "unknown validation profile:   pdf/a-9z ");
}

// A long text is echoed as its first 64 characters (not bytes: a character is not cut) and "...".
TEST(ValidationProfileTest, ParseErrorMessageShortensLongInput)
{
    // 64 two-byte characters, 128 bytes in all, so a limit counted in bytes would cut after the
    // 32nd and fail the comparisons below.
    const std::string accents = [] {
        std::string text;
        for (int index = 0; index < 64; ++index) {
            text += "\xc3\xa9";
        }
        return text;
    }();
    // Exactly 64 characters fit, so no "..." is added.
    EXPECT_EQ(profile_from_str(accents).error().message(), "unknown validation profile: " + accents);
    EXPECT_EQ(profile_from_str(accents + std::string(1 << 20, 'x')).error().message(),
              "unknown validation profile: " + accents + "...");
    // A lone lead byte, an incomplete sequence, still counts as a 65th character and brings the
    // "...".
    EXPECT_EQ(profile_from_str(accents + "\xc3").error().message(),
              "unknown validation profile: " + accents + "...");
}

TEST(XmpIntegerValueTest, ReadsIdentificationIntegers)
{
    // One sign is allowed, and leading zeros are ignored. The lower bound -2147483648 is accepted
    // although 2147483648 is not, so the range has to be judged with the sign taken into account.
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
        {"1", 1},
        {"02", 2},
        {"+3", 3},
        {"-4", -4},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xD9\xA2", 2},          // ARABIC-INDIC DIGIT TWO
        {"\xEF\xBC\x93", 3},      // FULLWIDTH DIGIT THREE
        {"\xF0\x9D\x9F\x8F", std::nullopt},  // MATHEMATICAL BOLD DIGIT ONE: two UTF-16 units
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"\xC2\xB2", std::nullopt},  // SUPERSCRIPT TWO is not a decimal digit
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(metadata::xmp_integer_value(text), expected) << text;
    }
}

// The presence flag is set even when both lists are empty, so that a case can have the schema
// without a part, which is an invalid declaration and not a missing one.
metadata::XmpMetadata pdfa_xmp(std::vector<std::string> parts, std::vector<std::string> conformances)
{
    metadata::XmpMetadata xmp;
    xmp.pdfa_identification_present = true;
    xmp.pdfa_parts = std::move(parts);
    xmp.pdfa_conformances = std::move(conformances);
    return xmp;
}

// Leaves the PDF/A flag at its default, so the document declares PDF/UA alone.
metadata::XmpMetadata pdfua_xmp(std::vector<std::string> parts)
{
    metadata::XmpMetadata xmp;
    xmp.pdfua_identification_present = true;
    xmp.pdfua_parts = std::move(parts);
    return xmp;
}

model::PdfDocument with_xmp(metadata::XmpMetadata xmp)
{
    model::PdfDocument document;
    document.xmp = std::move(xmp);
    return document;
}

// `expected` holds either the profile or the full error, so one comparison covers both outcomes;
// `name` only labels a failure.
struct DeclarationCase {
    std::string name;
    model::PdfDocument document;
    ValidationResult<ValidationProfile> expected;
};

ValidationResult<ValidationProfile> invalid(std::string detail)
{
    return std::unexpected(ValidationError(error::InvalidProfileDeclaration{std::move(detail)}));
}

// Expected when neither identification schema is present, as opposed to `invalid`, which stands
// for a declaration that is there but cannot be used.
const ValidationResult<ValidationProfile> missing =
    std::unexpected(ValidationError(error::MissingProfileDeclaration{}));

TEST(DeclaredProfileTest, ReadsOrRefusesTheDeclaration)
{
    // The declaration itself is valid and would give PDF/A-1b, so a refusal can only come from the
    // parse error.
    model::PdfDocument parse_error = with_xmp(pdfa_xmp({"1"}, {"B"}));
    parse_error.xmp_parse_error = "unclosed element";

    // Each half is acceptable alone, so only their presence together can cause the refusal.
    metadata::XmpMetadata both = pdfa_xmp({"2"}, {"B"});
    both.pdfua_identification_present = true;
    both.pdfua_parts = {"1"};

    // The refusal texts show what was understood at each stage: lists and unreadable parts are
    // quoted as written, with controls escaped, while an accepted part appears as its number, so
    // "+2" is reported as 2. Conformance is matched exactly, hence the refusal of "b" and "BB".
    const std::vector<DeclarationCase> cases = {
        {"part 1 B", with_xmp(pdfa_xmp({"1"}, {"B"})), ValidationProfile::PdfA1b},
        {"part 1 A", with_xmp(pdfa_xmp({"1"}, {"A"})), ValidationProfile::PdfA1a},
        {"part 2 U", with_xmp(pdfa_xmp({"2"}, {"U"})), ValidationProfile::PdfA2u},
        {"part 3 A", with_xmp(pdfa_xmp({"3"}, {"A"})), ValidationProfile::PdfA3a},
        {"part written 03", with_xmp(pdfa_xmp({"03"}, {"B"})), ValidationProfile::PdfA3b},
        {"pdfua part 1", with_xmp(pdfua_xmp({"1"})), ValidationProfile::PdfUa1},
        {"parse error wins", parse_error, invalid("XMP metadata could not be parsed: unclosed element")},
        {"no XMP", model::PdfDocument{}, missing},
        {"no identification", with_xmp(metadata::XmpMetadata{}), missing},
        {"both schemas", with_xmp(both), invalid("both PDF/A and PDF/UA identification schemas are present")},
        {"two parts", with_xmp(pdfa_xmp({"1", "2"}, {"B"})),
         invalid(R"(expected exactly one pdfaid:part value, found ["1", "2"])")},
        {"no part", with_xmp(pdfa_xmp({}, {"B"})), invalid("expected exactly one pdfaid:part value, found []")},
        {"part not an integer", with_xmp(pdfa_xmp({"two\x1f"}, {"B"})),
         invalid(R"(pdfaid:part value "two\u{1f}" is not an integer)")},
        {"two conformances", with_xmp(pdfa_xmp({"2"}, {"B", "A"})),
         invalid(R"(expected at most one pdfaid:conformance value, found ["B", "A"])")},
        {"lower-case conformance", with_xmp(pdfa_xmp({"2"}, {"b"})),
         invalid(R"(pdfaid:part 2 and pdfaid:conformance Some("b") do not identify a supported PDF/A profile)")},
        {"no conformance", with_xmp(pdfa_xmp({"1"}, {})),
         invalid("pdfaid:part 1 and pdfaid:conformance None do not identify a supported PDF/A profile")},
        {"U with part 1", with_xmp(pdfa_xmp({"1"}, {"U"})),
         invalid(R"(pdfaid:part 1 and pdfaid:conformance Some("U") do not identify a supported PDF/A profile)")},
        {"longer conformance", with_xmp(pdfa_xmp({"+2"}, {"BB"})),
         invalid(R"(pdfaid:part 2 and pdfaid:conformance Some("BB") do not identify a supported PDF/A profile)")},
        {"part 4", with_xmp(pdfa_xmp({"4"}, {"B"})),
         invalid(R"(pdfaid:part 4 and pdfaid:conformance Some("B") do not identify a supported PDF/A profile)")},
        {"two pdfua parts", with_xmp(pdfua_xmp({"1", "1"})),
         invalid(R"(expected exactly one pdfuaid:part value, found ["1", "1"])")},
        {"pdfua part with a space", with_xmp(pdfua_xmp({" 1"})),
         invalid(R"(pdfuaid:part value " 1" is not an integer)")},
        {"pdfua part 2", with_xmp(pdfua_xmp({"2"})),
         invalid("pdfuaid:part 2 does not identify a supported PDF/UA profile")},
    };
    for (const DeclarationCase& c : cases) {
        EXPECT_EQ(declared_profile(c.document), c.expected) << c.name;
    }
}

// The engine error wraps the refusal text for the caller.
TEST(DeclaredProfileTest, RefusalReachesTheErrorMessage)
{
    const auto declared = declared_profile(with_xmp(pdfua_xmp({"2"})));
    ASSERT_FALSE(declared.has_value());
    // The refusal has its own kind, and the message puts a fixed lead-in before the detail text
    // that the cases above compare.
    EXPECT_EQ(declared.error().kind(), ValidationErrorKind::Profile);
    EXPECT_EQ(declared.error().message(),
              "document has an invalid validation profile declaration: pdfuaid:part 2 does not identify a supported "
              "PDF/UA profile");
}

}  // namespace
}  // namespace tessik::report
