/*
 * Checks the repairs applied to damaged PDF bytes before loading, first each step alone and then
 * the whole repair. The step table runs one function on a small text through a RepairBuffer and
 * compares both the resulting bytes and the reported change. The later tests call
 * repair_for_loading, which returns a copy only if something had to change, and loading_repair,
 * which can share one copy while a SharedRepairs scope is alive. Since a repair that adds or
 * removes bytes moves what follows, many fixtures carry exact offsets; editing their text means
 * recounting them.
 */
#include <tessik/intake/syntax_repair.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_builder.hpp"

namespace tessik::syntax {
namespace {

using namespace std::string_view_literals;

// The texts are views of string literals, which live as long as the program, so the table may keep
// them without copies.
struct StepCase {
    std::string_view label;
    // std::function lets the plain steps and those that carry a junk length share one table.
    std::function<bool(std::string&)> step;
    std::string_view input;
    std::string_view expected;  // equal to the input when the step must change nothing
};

// A step run on a text: the text becomes the repaired bytes.
template <typename Step>
auto on_text(Step step)
{
    // The step is captured by value because the returned function outlives this call.
    return [step](std::string& data) {
        RepairBuffer buffer(data);
        const bool changed = step(buffer);
        // The value a step returns and the state of its buffer must agree, so a caller may rely on
        // either.
        EXPECT_EQ(changed, buffer.changed());
        // A separate string is built before data is overwritten, so it does not matter whether the
        // view still refers to data.
        data = std::string(buffer.view());
        return changed;
    };
}

// Cuts what precedes the header, then mends the line in place: in "%PDF-1.4  \t\n" the first
// padding byte becomes the line end and the other bytes stay, so the length does not change.
// Padding with no line end after it, or other text after the version, is left alone.
const auto header_step = on_text([](RepairBuffer& data) { return repair_header_syntax(data); });
// Moves the number past white-space to the xref keyword, but only if it keeps its digit count. In
// the first fixture the line feeds are at 7 and 8 and xref is at 9, so 7 becomes 9. With a header
// one byte longer, 8 would have to become 10, a second digit, and nothing changes.
const auto startxref_step = on_text([](RepairBuffer& data) { return repair_startxref_whitespace(data); });
// An entry takes 20 bytes, two of them for its end. A lone LF or CR gives 19, so a space goes
// before it. That insertion moves later bytes; a startxref of 0 points before it and stays 0.
const auto entry_eol_step = on_text([](RepairBuffer& data) { return repair_xref_entry_eols(data); });
// Replaces bytes without changing the length, so offsets stay valid: "1  3" becomes "1 03", and "
// 1", tab, "1" becomes "001 1". It starts at the table startxref names and follows /Prev. In the
// two-table fixture the first table takes 48 bytes, so startxref 48 is the newer one and /Prev 0
// the older. A table already visited ends the walk.
const auto xref_syntax_step = on_text([](RepairBuffer& data) { return repair_xref_syntax(data); });
// Changes an entry only if its offset leads to no definition and a header with the same object and
// generation number is known. With two copies of object 1 the later wins: the first takes 8 + 2 +
// 7 = 17 bytes, so 99 becomes 17. An offset that already leads to something numbered 1, even a
// malformed header, is kept, so another copy does not replace it silently. A copy listed by an
// older table is not used for a newer entry either.
const auto xref_offsets_step = on_text([](RepairBuffer& data) { return repair_xref_offsets(data); });
// Each stray character becomes 0, so the length and all offsets stay: <4G1> turns into <401>.
// Literal strings, comments and stream data are passed over, because a < there opens no
// hexadecimal string. A stream keyword with no endstream ends the scan, as the end of the data is
// unknown.
const auto hex_step = on_text([](RepairBuffer& data) { return repair_hex_strings(data); });
// Makes a step for a given junk length. With 3, entry offset 12 becomes 9, zero-padded to the same
// ten digits, and startxref 105 becomes 102. With 5, startxref 12 becomes 7, which is one digit
// shorter and shortens the data. A startxref of 2 with 3 bytes of junk stays, since the result
// would be negative.
const auto offsets_for_header = [](std::size_t junk) {
    // Captured by value: the step is kept in the table and runs after this function has returned.
    return on_text([junk](RepairBuffer& data) { return repair_offsets_for_header(data, junk); });
};

TEST(RepairStepTest, EachStepOnTinyFixtures)
{
    // In the junk cases, a section opens only at a line holding nothing but xref, so neither "a
    // xref" nor "xref " with a trailing space opens one, and trailer closes it. CR, LF and CR LF
    // all end a line. Rows whose two texts are equal matter as much as the others: they mark where
    // a step must hold back.
    const std::vector<StepCase> cases = {
        // Header line.
        {"junk before the header is dropped", header_step, "JUNK%PDF-1.4\n1 0 obj"sv, "%PDF-1.4\n1 0 obj"sv},
        {"letter major version reads as 1", header_step, "%PDF-A.4\n"sv, "%PDF-1.4\n"sv},
        {"padded header line ends after the version", header_step, "%PDF-1.4  \t\nx"sv, "%PDF-1.4\n \t\nx"sv},
        {"header without end of line keeps its padding", header_step, "%PDF-1.4   "sv, "%PDF-1.4   "sv},
        {"header with text after the version stays", header_step, "%PDF-1.4 x\n"sv, "%PDF-1.4 x\n"sv},
        {"sound header stays", header_step, "%PDF-1.7\n"sv, "%PDF-1.7\n"sv},
        {"no header at all", header_step, "junk only\n"sv, "junk only\n"sv},

        // Offsets after dropped junk.
        {"entries and startxref lowered by the junk length", offsets_for_header(3),
         "xref\n0 2\n0000000000 65535 f \n0000000012 00000 n \ntrailer\n<<>>\nstartxref\n105\n%%EOF"sv,
         "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<<>>\nstartxref\n102\n%%EOF"sv},
        {"shorter startxref number shortens the data", offsets_for_header(5),
         "startxref\n12\n%%EOF"sv, "startxref\n7\n%%EOF"sv},
        {"lines outside xref sections are no entries", offsets_for_header(3),
         "0000000012 00000 n \nstartxref\n2\n%%EOF"sv, "0000000012 00000 n \nstartxref\n2\n%%EOF"sv},
        {"xref within a line opens no section", offsets_for_header(3),
         "a xref\n0000000012 00000 n \nxref \n0000000012 00000 n \n"sv,
         "a xref\n0000000012 00000 n \nxref \n0000000012 00000 n \n"sv},
        {"trailer closes a section and the next xref opens one", offsets_for_header(3),
         "xref\r0000000012 00000 n \rtrailer\r0000000012 00000 n \r\nxref\n0000000012 00000 n "sv,
         "xref\r0000000009 00000 n \rtrailer\r0000000012 00000 n \r\nxref\n0000000009 00000 n "sv},

        // startxref pointing at the white-space before xref.
        {"startxref moved onto the keyword", startxref_step,
         "%PDF-1.\n\nxref\nstartxref\n7\n%%EOF"sv, "%PDF-1.\n\nxref\nstartxref\n9\n%%EOF"sv},
        {"same digit count required", startxref_step,
         "%PDF-1.4\n\nxref\nstartxref\n8\n%%EOF"sv, "%PDF-1.4\n\nxref\nstartxref\n8\n%%EOF"sv},
        {"white-space not before xref stays", startxref_step,
         "%PDF-1.4\n\nxraf\nstartxref\n8\n%%EOF"sv, "%PDF-1.4\n\nxraf\nstartxref\n8\n%%EOF"sv},

        // Entry ends.
        {"lone LF gets a space and startxref follows", entry_eol_step,
         "xref\n0 1\n0000000000 65535 f\ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv,
         "xref\n0 1\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv},
        {"lone CR gets a space", entry_eol_step,
         "xref\r0 1\r0000000000 65535 f\rtrailer\r<<>>\rstartxref\r0\r%%EOF"sv,
         "xref\r0 1\r0000000000 65535 f \rtrailer\r<<>>\rstartxref\r0\r%%EOF"sv},
        {"CR LF and space LF entries stay", entry_eol_step,
         "xref\n0 2\n0000000000 65535 f\r\n0000000009 00000 n \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv,
         "xref\n0 2\n0000000000 65535 f\r\n0000000009 00000 n \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv},

        // Subsection headers along the /Prev chain.
        {"two spaces become a space and a zero", xref_syntax_step,
         "xref\n1  3\ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv, "xref\n1 03\ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv},
        {"leading white-space becomes zeros, tab separator a space", xref_syntax_step,
         "xref\n  1\t1\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv,
         "xref\n001 1\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv},
        {"xref followed by two LF", xref_syntax_step,
         "xref\n\n0 1\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv,
         "xref \n0 1\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n0\n%%EOF"sv},
        {"CR LF section: /Prev followed into the older table", xref_syntax_step,
         "xref\r\n0  1\r\n0000000000 65535 f\r\ntrailer\r\n<< >>\r\n"
         "xref\r\n0  1\r\n0000000000 65535 f\r\ntrailer\r\n<< /Prev 0 >>\r\nstartxref\r\n48\r\n%%EOF"sv,
         "xref\r\n0 01\r\n0000000000 65535 f\r\ntrailer\r\n<< >>\r\n"
         "xref\r\n0 01\r\n0000000000 65535 f\r\ntrailer\r\n<< /Prev 0 >>\r\nstartxref\r\n48\r\n%%EOF"sv},
        {"a /Prev cycle ends the walk", xref_syntax_step,
         "xref\n0  0\ntrailer\n<< /Prev 0 >>\nstartxref\n0\n%%EOF"sv,
         "xref\n0 00\ntrailer\n<< /Prev 0 >>\nstartxref\n0\n%%EOF"sv},

        // Entries pointed at the headers found.
        {"wrong offset rewritten to the header found", xref_offsets_step,
         "1 0 obj\n<<>>\nendobj\nxref\n0 2\n0000000000 65535 f \n0000000099 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n<<>>\nendobj\nxref\n0 2\n0000000000 65535 f \n0000000000 00000 n \ntrailer\n<<>>"sv},
        {"entry without a header keeps its offset", xref_offsets_step,
         "1 0 obj\n<<>>\nendobj\nxref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n<<>>\nendobj\nxref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv},
        {"generation must match", xref_offsets_step,
         "1 0 obj\n<<>>\nendobj\nxref\n1 1\n0000000099 00001 n \ntrailer\n<<>>"sv,
         "1 0 obj\n<<>>\nendobj\nxref\n1 1\n0000000099 00001 n \ntrailer\n<<>>"sv},
        {"a header inside stream data is not indexed", xref_offsets_step,
         "1 0 obj\n<< /Length 14 >>\nstream\n2 0 obj\n<<>>\n\nendstream\nendobj\n"
         "xref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n<< /Length 14 >>\nstream\n2 0 obj\n<<>>\n\nendstream\nendobj\n"
         "xref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv},
        {"a comment before a stream dictionary still hides the data", xref_offsets_step,
         "1 0 obj\n% c\n<< /Length 14 >>\nstream\n2 0 obj\n<<>>\n\nendstream\nendobj\n"
         "xref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n% c\n<< /Length 14 >>\nstream\n2 0 obj\n<<>>\n\nendstream\nendobj\n"
         "xref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv},
        {"stream after a value other than a dictionary hides nothing", xref_offsets_step,
         "1 0 obj\n[ 1 ]\nstream\n2 0 obj\n<<>>\n\nendstream\nendobj\n"
         "xref\n2 1\n0000000099 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n[ 1 ]\nstream\n2 0 obj\n<<>>\n\nendstream\nendobj\n"
         "xref\n2 1\n0000000021 00000 n \ntrailer\n<<>>"sv},
        {"entries after the trailer keep their offsets", xref_offsets_step,
         "1 0 obj\n1\nendobj\nxref\n1 1\n0000000099 00000 n \ntrailer\n1 1\n0000000099 00000 n \n"sv,
         "1 0 obj\n1\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n1 1\n0000000099 00000 n \n"sv},
        {"for a wrong entry the later header of an object wins", xref_offsets_step,
         "1 0 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000099 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000017 00000 n \ntrailer\n<<>>"sv},
        // No other copy stands in for the definition an entry points at: not a later one listed
        // nowhere, nor one behind a definition that is broken or names another generation.
        {"an entry at its header keeps it against a later copy", xref_offsets_step,
         "1 0 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv},
        {"an entry at a broken keyword of its number keeps it", xref_offsets_step,
         "1 0 objx\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv,
         "1 0 objx\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv},
        {"an entry at a header without generation keeps it", xref_offsets_step,
         "1 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv,
         "1 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv},
        {"an entry at a header of another generation keeps it", xref_offsets_step,
         "1 1 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv,
         "1 1 obj\n1\nendobj\n1 0 obj\n2\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>"sv},
        {"a copy that an older table lists takes no newer entry", xref_offsets_step,
         "1 0 obj\n1\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>\n"
         "xref\n1 1\n0000000999 00000 n \ntrailer\n<<>>"sv,
         "1 0 obj\n1\nendobj\nxref\n1 1\n0000000000 00000 n \ntrailer\n<<>>\n"
         "xref\n1 1\n0000000999 00000 n \ntrailer\n<<>>"sv},

        // Hexadecimal strings.
        {"stray character in a hex string", hex_step, "<4G1>"sv, "<401>"sv},
        {"white-space in a hex string stays", hex_step, "<4 1\n>"sv, "<4 1\n>"sv},
        {"dictionary brackets are no hex string", hex_step, "<</A <zz>>>"sv, "<</A <00>>>"sv},
        {"literal strings are not touched", hex_step, "(a <4G1> (b) \\) <G>)"sv, "(a <4G1> (b) \\) <G>)"sv},
        {"comments are not touched", hex_step, "% <G>\n<G>"sv, "% <G>\n<0>"sv},
        {"stream data is not touched", hex_step,
         "stream\n<4G1>\nendstream <G>"sv, "stream\n<4G1>\nendstream <0>"sv},
        {"unbounded stream keyword is ordinary text", hex_step, "xstream <G>"sv, "xstream <0>"sv},
        {"stream without endstream ends the scan", hex_step, "stream\n<G>"sv, "stream\n<G>"sv},
        {"unterminated hex string", hex_step, "<4G"sv, "<40"sv},
    };
    for (const StepCase& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        // The step rewrites its argument, so it works on a copy and the row keeps its input for
        // the last comparison.
        std::string data(item.input);
        const bool changed = item.step(data);
        EXPECT_EQ(data, item.expected);
        // A step must not report a change when it leaves the bytes equal, nor stay silent when it
        // alters them.
        EXPECT_EQ(changed, item.input != item.expected);
    }
}

TEST(RepairForLoadingTest, SoundFileNeedsNoCopy)
{
    // The stream data holds what would be a damaged hexadecimal string and open parentheses
    // elsewhere. A scan that looked into streams would change it and return a needless copy.
    const std::string pdf = test::PdfBuilder()
                                .header()
                                .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /Title <41> >>")
                                .object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
                                .stream(3, 0, "", "<4G1> (((")
                                .xref_table("<< /Size 4 /Root 1 0 R >>")
                                .build();
    // Empty means the caller can load the original bytes as they are.
    EXPECT_EQ(repair_for_loading(pdf), std::nullopt);
    EXPECT_FALSE(header_is_offset(pdf));
}

// A small sound file after `junk`, whose offsets count from the file's first byte.
std::string after_junk(std::string_view junk)
{
    // The same file follows whatever junk is given, with its offsets raised by the length of the
    // junk. Dropping the junk and lowering the offsets must therefore give exactly after_junk(""),
    // which serves as the expected result below.
    return test::PdfBuilder()
        .raw(junk)
        .header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
        .xref_table("<< /Size 3 /Root 1 0 R >>")
        .build();
}

TEST(RepairForLoadingTest, JunkBeforeHeaderShiftsEveryOffset)
{
    // The junk file's offsets count from its first byte; the copy starts at the header.
    const std::string input = after_junk("JUNK\n");
    EXPECT_TRUE(header_is_offset(input));
    const auto repaired = repair_for_loading(input);
    ASSERT_TRUE(repaired);
    // Equal byte for byte, so the cross-reference entries and startxref must each have been
    // lowered by 5, the length of the junk, with nothing else touched.
    EXPECT_EQ(*repaired, after_junk(""));
}

TEST(RepairForLoadingTest, InputIsNeverChanged)
{
    // Combines several kinds of damage, so that more than one step has work to do; startxref 99
    // also points outside these 50 bytes.
    const std::string input = "JUNK%PDF-A.4   \n<4G1>\nxref\n1  1\nstartxref\n99\n%%EOF";
    const std::string before = input;
    const auto repaired = repair_for_loading(input);
    EXPECT_EQ(input, before);
    ASSERT_TRUE(repaired);
    // The junk is gone, the letter A reads as 1 and the first padding space has become the line
    // end.
    EXPECT_TRUE(repaired->starts_with("%PDF-1.4\n"));
}

// An embedded file is loaded once per profile it is checked under: while a scope holds its bytes,
// every load gets the one repair, made once (the same copy); bytes it does not hold, equal or not,
// and loads after it ends are repaired afresh. A scope for other bytes leaves the outer one serving.
TEST(RepairForLoadingTest, LoadsOfTheBytesAScopeHoldsShareOneRepair)
{
    // Held by shared_ptr because that is what a SharedRepairs scope takes.
    const auto damaged = std::make_shared<const std::string>(after_junk("JUNK\n"));
    const auto other = std::make_shared<const std::string>(after_junk("OTHER JUNK\n"));
    // Outlives the scope on purpose. It keeps the first copy allocated, so a later copy cannot
    // land at the same address and be mistaken for it in the pointer comparison at the end.
    std::shared_ptr<const std::string> shared_copy;
    {
        // Holds the damaged bytes until the end of this block; loads in between are expected to
        // find the scope without being handed it.
        const SharedRepairs repairs(damaged);
        const LoadingRepair first = loading_repair(*damaged);
        ASSERT_TRUE(first.copy);
        EXPECT_EQ(*first.copy, after_junk(""));
        // Compares pointers, not text: equal bytes at another address would mean that the repair
        // was made twice.
        EXPECT_EQ(loading_repair(*damaged).copy, first.copy);
        shared_copy = first.copy;

        // Same text in other storage. The scope recognises the bytes it holds by where they are,
        // not by comparing their content, so this load gets a copy of its own.
        const std::string equal_elsewhere(*damaged);
        EXPECT_NE(loading_repair(equal_elsewhere).copy, first.copy);
        {
            // Scopes nest: each serves its own bytes while both are alive.
            const SharedRepairs inner(other);
            const LoadingRepair of_other = loading_repair(*other);
            EXPECT_EQ(loading_repair(*other).copy, of_other.copy);
            // The outer scope is still found although a newer one is open.
            EXPECT_EQ(loading_repair(*damaged).copy, first.copy);
        }
        // Closing the inner scope must not take the outer one with it.
        EXPECT_EQ(loading_repair(*damaged).copy, first.copy);

        // A sound input has no copy to share.
        const auto sound = std::make_shared<const std::string>(after_junk(""));
        // A third scope, open beside the first. A null copy is the sign that the input needs no
        // repair, and holding the bytes does not change that.
        const SharedRepairs sound_repairs(sound);
        EXPECT_FALSE(loading_repair(*sound).copy);
    }
    // The scope has ended, so the repair is made again: another object with the same text, as the
    // two checks below require.
    const LoadingRepair after = loading_repair(*damaged);
    ASSERT_TRUE(after.copy);
    EXPECT_NE(after.copy, shared_copy);
    EXPECT_EQ(*after.copy, *shared_copy);
}

TEST(RepairForLoadingTest, HeaderOffsetOnlyAfterOtherBytes)
{
    // True only when a header exists and something precedes it. False therefore does not prove
    // that there is a header: empty data and data without one give false too. A single line feed
    // in front is enough for true.
    EXPECT_FALSE(header_is_offset(""));
    EXPECT_FALSE(header_is_offset("%PDF-1.7"));
    EXPECT_FALSE(header_is_offset("no header"));
    EXPECT_TRUE(header_is_offset("\n%PDF-1.7"));
}

}  // namespace
}  // namespace tessik::syntax

namespace tessik::syntax {
namespace {

TEST(RepairForLoadingTest, DamagedBytesNeverBreakTheRepair)
{
    // Every prefix of a file and single-byte damage at every position: the repair must return
    // without reading outside the data, whatever the cut or the byte.
    const std::string pdf = test::PdfBuilder()
                                .raw("junk ")
                                .header("%PDF-1.4  ")
                                .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /T <4G> /S (a\\)<G>) >>")
                                .stream(2, 0, "/X 1", "<G> stream endstream")
                                .raw("xref\n1  2\n0000000099 00000 n\n0000000000 00000 n\ntrailer\n<< /Prev 0 >>\n")
                                .end_of_file(14)
                                .build();
    // A repair that returns a copy has changed something: an unchanged input is never copied.
    std::size_t repaired = 0;
    // The fixture gives many steps something to trip over: junk, a padded header, a stray
    // character in a hexadecimal string, an escaped parenthesis, the word endstream inside stream
    // data, a doubled space in the subsection header, entries of 19 bytes and a /Prev of 0.
    const auto check = [&repaired](std::string_view input) {
        const std::optional<std::string> copy = repair_for_loading(input);
        if (copy) {
            ++repaired;
            EXPECT_NE(*copy, input);
        }
    };
    // Runs from the empty text up to and including the whole file, so a cut falls inside each
    // keyword, number and string once.
    for (std::size_t length = 0; length <= pdf.size(); ++length) {
        check(std::string_view(pdf).substr(0, length));
    }
    for (std::size_t position = 0; position < pdf.size(); ++position) {
        // Line ends, a space, the openers of hexadecimal and literal strings, a digit and a
        // letter: bytes that can split a token, join two or open a string that is never closed.
        // With seven for each position and the prefixes above, about eight times pdf.size() inputs
        // are tried, well above the count required at the end.
        for (const char byte : {'\n', '\r', ' ', '<', '(', '0', 'x'}) {
            // Starts from the intact fixture each time, so one byte at most differs; where the
            // byte was already the same, the fixture itself is checked again.
            std::string damaged = pdf;
            damaged[position] = byte;
            check(damaged);
        }
    }
    // The junk before the header is repaired in nearly every variant.
    EXPECT_GT(repaired, pdf.size());
}

}  // namespace
}  // namespace tessik::syntax
