/*
 * Builds small PDF documents in memory, records which colour spaces the page content selects, runs
 * inspect() on both and compares the summary it returns. The path is the same in each test: load
 * the document, fill a ContentExecutionSummary through select(), inspect it, then check the
 * findings or the limit error. Selections have to be made before the inspection, as it reads the
 * summary as it stands at that moment. The tests cover ICC profile headers and how little of them
 * is decoded, the first use of each device colour family, and DeviceN findings with their sorting,
 * merging and counting.
 */
#include <tessik/content/icc_based.hpp>

#include "colour_documents.hpp"

#include <tessik/intake/document_summary.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::icc_based {
namespace {

using test::load_objects;
using test::object_of;
using report::FindingList;
using test::select;

// Shared by the tests and const: a test that needs a tighter limit copies it and lowers one field,
// so the other limits stay at their defaults and cannot cause the error under test.
const limits::SafetyLimits defaults = limits::SafetyLimits::defaults();

// The inspection under `limits`, with a ledger of its own.
PdfResult<IccBasedSummary> inspected(const pdf::Document& document,
                                     const content_support::ContentExecutionSummary& content,
                                     const limits::SafetyLimits& limits)
{
    // A fresh ledger for each call keeps the work charged by one inspection from counting against
    // the next. It is gone on return, so a test that wants to read the charged counts has to make
    // its own ledger and call inspect() directly.
    work_ledger::WorkLedger work(limits);
    return inspect(document, content, work);
}

// The first 20 bytes of an ICC profile header with these fields, then some padding.
std::string profile(std::string_view device_class, std::string_view color_space, unsigned char major,
                    unsigned char minor, std::size_t size = 128)
{
    // The string starts with at least 20 bytes because the colour space field ends at offset 20,
    // and replace() needs its offsets inside the string. The resize at the end then cuts to the
    // requested size, so a size of 19 gives a header that lacks just its last byte.
    std::string bytes(std::max<std::size_t>(size, 20), '\0');
    bytes[8] = static_cast<char>(major);
    // The minor version sits in the high four bits of its byte: major 4 and minor 2 are stored as
    // 0x04 0x20 and reported as 4.2. A minor above 15 would not fit.
    bytes[9] = static_cast<char>(minor << 4);
    // Both signatures must be exactly four characters, padded with spaces as in "RGB ". A text of
    // another length would change the length of the string and move the bytes behind it.
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, color_space);
    bytes.resize(size);
    return bytes;
}

// A document whose object 1 is [/ICCBased 2 0 R], with the profile stream as object 2.
pdf::Document icc_document(std::string_view dictionary_entries, std::string_view data)
{
    // The numbering is fixed on purpose: callers select object 1, and descriptions() expects the
    // findings to name object 2. The caller supplies the /N and /Filter entries, so a missing or
    // wrong /N can be written as easily as a correct one.
    test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "[/ICCBased 2 0 R]")
        .stream(2, 0, dictionary_entries, data)
        .xref_table("<< /Size 3 >>");
    return test::load_bytes(builder.build());
}

std::vector<std::string> descriptions(const std::vector<RuleFailure>& findings)
{
    std::vector<std::string> texts;
    for (const RuleFailure& finding : findings) {
        // Each finding must name the profile stream, not the array in object 1 that refers to it.
        // This ties the helper to documents from icc_document(). EXPECT lets the loop go on, so
        // the texts are still returned for comparison.
        EXPECT_EQ(finding.object_id, (PdfObjectId{2, 0}));
        texts.push_back(finding.description);
    }
    return texts;
}

using Texts = std::vector<std::string>;

// A DeviceN names array of nine colorants, one more than PDF/A-1 allows.
std::string nine_colorants()
{
    // The result is "[ /Spot0 /Spot1 ... /Spot8 ]": nine different names, ready to be put in the
    // place of the names array of a DeviceN space.
    std::string nine = "[";
    for (int index = 0; index < 9; ++index) {
        nine += " /Spot" + std::to_string(index);
    }
    return nine + " ]";
}

// The profile lists for one profile stream: PDF/A-1, PDF/A-2 and /N findings.
TEST(IccBasedTest, ProfileHeaderTable)
{
    struct Case {
        std::string name;
        std::string entries;
        std::string data;
        // The three lists are compared exactly, so an empty one is a check as well: an unexpected
        // finding fails the case.
        Texts failures;
        Texts failures_pdfa2;
        Texts component_failures;
    };
    // Version 4.2 is expected in the PDF/A-1 list alone, while 5.0 is expected in both lists. The
    // two texts differ in nothing but the version, which keeps the cause of the finding clear.
    const std::string v4_printer = R"(ICCBased profile has class "prtr", colour space "CMYK", and version 4.2)";
    const std::string v5_printer = R"(ICCBased profile has class "prtr", colour space "CMYK", and version 5.0)";
    const std::string abstract = R"(ICCBased profile has class "abst", colour space "Lab ", and version 2.1)";
    const std::string control = R"(ICCBased profile has class "pr\u{1}r", colour space "RGB ", and version 2.0)";
    // The last list follows from /N against the colour space: "Lab " agrees with 3, "GRAY" does
    // not. The real number 1.0 is reported as None, so a value that equals the right count still
    // does not pass unless it is an integer. With 19 bytes, the PDF/A-1 and the component lists
    // get a finding each, but the PDF/A-2 list stays empty.
    const std::vector<Case> cases = {
        {"v2 monitor RGB", "/N 3", profile("mntr", "RGB ", 2, 1), {}, {}, {}},
        {"v4 printer", "/N 4", profile("prtr", "CMYK", 4, 2), {v4_printer}, {}, {}},
        {"v5 printer", "/N 4", profile("prtr", "CMYK", 5, 0), {v5_printer}, {v5_printer}, {}},
        {"abstract class", "/N 3", profile("abst", "Lab ", 2, 1), {abstract}, {abstract}, {}},
        {"control byte in the class", "/N 3", profile("pr\x01r", "RGB ", 2, 0), {control}, {control}, {}},
        {"Lab with /N 3", "/N 3", profile("scnr", "Lab ", 2, 0), {}, {}, {}},
        {"GRAY with /N 3", "/N 3", profile("mntr", "GRAY", 2, 0), {}, {},
         {R"(ICCBased profile has /N Some(3) and data colour space "GRAY")"}},
        {"no /N", "", profile("mntr", "GRAY", 2, 0), {}, {},
         {R"(ICCBased profile has /N None and data colour space "GRAY")"}},
        {"real /N", "/N 1.0", profile("mntr", "GRAY", 2, 0), {}, {},
         {R"(ICCBased profile has /N None and data colour space "GRAY")"}},
        {"19 bytes", "/N 3", profile("mntr", "RGB ", 2, 0, 19),
         {"ICCBased profile is shorter than the 20-byte header prefix required by this check"}, {},
         {"ICCBased profile is too short to determine its data colour space"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pdf::Document document = icc_document(c.entries, c.data);
        content_support::ContentExecutionSummary content;
        // The selection leads the inspection to the profile: object 1 is the colour space array,
        // and the stream is reached through its second element.
        select(content, object_of(document, 1), "page 1/cs");
        const auto summary = inspected(document, content, defaults);
        // A failed ASSERT leaves the whole test, not just this case, because the summary must not
        // be read when there is none. The EXPECT lines below let the remaining lists and cases
        // run.
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(descriptions(summary->failures), c.failures);
        EXPECT_EQ(descriptions(summary->failures_pdfa2), c.failures_pdfa2);
        EXPECT_EQ(descriptions(summary->component_failures), c.component_failures);
    }
}

// An undecodable header is a finding; a cap that the header itself passes ends the inspection.
TEST(IccBasedTest, UndecodableProfiles)
{
    // The document loads although its stream data is no Flate data: the failure shows up when the
    // inspection decodes the profile, and there it becomes a finding instead of an error.
    const pdf::Document corrupt = icc_document("/N 3 /Filter /FlateDecode", "not flate data");
    content_support::ContentExecutionSummary content;
    select(content, object_of(corrupt, 1), "page 1/cs");
    const auto summary = inspected(corrupt, content, defaults);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->failures.size(), 1u);
    // Only the start of the text is compared; what follows the colon is left open, so another
    // wording of the decoding detail does not break the test.
    EXPECT_TRUE(summary->failures[0].description.starts_with("could not decode ICCBased profile stream: "));
    EXPECT_TRUE(summary->failures_pdfa2.empty());
    EXPECT_EQ(descriptions(summary->component_failures), Texts{"could not decode the ICCBased profile colour space"});

    const pdf::Document large = icc_document("/N 3", profile("mntr", "RGB ", 2, 0, 200));
    content_support::ContentExecutionSummary large_content;
    select(large_content, object_of(large, 1), "page 1/cs");
    auto small = defaults;
    // The profile has 200 bytes, twice this cap, but its header fits in 100. The inspection must
    // therefore succeed and not measure the cap against the whole stream.
    small.max_decoded_stream_size = 100;
    EXPECT_TRUE(inspected(large, large_content, small)) << "a profile above the cap is judged by its header";
    // One byte less than the 20-byte header prefix. Now the header itself cannot be read within
    // the cap, and the result is an error, not a finding against the document.
    small.max_decoded_stream_size = 19;
    const auto limited = inspected(large, large_content, small);
    ASSERT_FALSE(limited);
    // get_if gives a null pointer if the error is of another kind. The ASSERT below stops before
    // that pointer is used and prints the message of the error that did come.
    const auto* icc_error = std::get_if<error::IccDecodeLimit>(&limited.error().value());
    ASSERT_NE(icc_error, nullptr) << limited.error().message();
    EXPECT_TRUE(icc_error->detail.starts_with("ICCBased profile: "));
}

// Only the bytes of the header are decoded, and charged: a profile that decodes to megabytes
// costs what a small one does, and damage behind the header goes unread. Under Flate twice, what the
// first step hands the second before the header is out is charged as well: here the whole inner
// data, a few kilobytes for megabytes of zeros.
TEST(IccBasedTest, OnlyTheHeaderIsDecoded)
{
    const std::string header = profile("mntr", "RGB ", 2, 1);
    // Four MiB of zeros, 4194304 bytes, follow the 128-byte header. They compress to very little,
    // so reading too far would show clearly in the charged bytes.
    const std::string large = header + std::string(std::size_t{4} << 20, '\0');
    std::string wrong_check = test::flate_compress(large);
    // Flipping the lowest bit always changes the last byte, which belongs to the check value
    // behind the compressed data. Decoding to the end would meet the mismatch; stopping after the
    // header does not.
    wrong_check.back() = static_cast<char>(wrong_check.back() ^ 1);
    struct Case {
        std::string_view label;
        std::string entries;
        std::string data;
        // Stays 0 where there is at most one filter, as nothing is handed from one step to
        // another.
        std::size_t passed = 0;  // between the steps
    };
    const std::string inner = test::flate_compress(large);
    // Filters are undone in the order of the array: in the double Flate case the first step gives
    // back `inner` and the second turns it into `large`. That is why its expected extra charge is
    // inner.size().
    const std::vector<Case> cases = {
        {"plain", "/N 3", large},
        {"Flate", "/N 3 /Filter /FlateDecode", inner},
        {"Flate over Flate", "/N 3 /Filter [/FlateDecode /FlateDecode]", test::flate_compress(inner), inner.size()},
        {"wrong check value at the end", "/N 3 /Filter /FlateDecode", wrong_check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        const pdf::Document document = icc_document(c.entries, c.data);
        content_support::ContentExecutionSummary content;
        select(content, object_of(document, 1), "page 1/cs");
        // Made here and not through inspected(), because the test reads the ledger after the
        // inspection.
        work_ledger::WorkLedger work(defaults);
        const auto summary = inspect(document, content, work);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_TRUE(summary->failures.empty());
        EXPECT_TRUE(summary->component_failures.empty());
        // The charge must be exact, for the plain stream too: the header length, plus whatever
        // passed between two filters. A reader that took more than it needs would fail here even
        // though its findings were right.
        EXPECT_EQ(work.counts().decoded_other_bytes, model::IccHeader::read_length + c.passed);
    }
}

// Which profiles are inspected, and under which key.
TEST(IccBasedTest, ProfilesAreInspectedOncePerKey)
{
    const std::string v5 = profile("prtr", "CMYK", 5, 0);
    test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "[/ICCBased 2 0 R]")
        .stream(2, 0, "/N 4", v5)
        .object(3, 0, "[/Indexed [/ICCBased 2 0 R] 1 <00ff>]")
        .object(4, 0, "[/Separation /Spot /ICCBased 5 0 R]")  // not an array alternate: nothing
        .object(5, 0, "[/ICCBased 6 0 R]")
        .stream(6, 0, "/N 4", v5)
        .object(7, 0, "[/Indexed 5 0 R 1 <00ff>]")
        .object(8, 0, "[/ICCBased]")
        .object(9, 0, "[/ICCBased 1 0 R]")
        .xref_table("<< /Size 10 >>");
    const pdf::Document document = test::load_bytes(builder.build());
    content_support::ContentExecutionSummary content;
    // Objects 1 and 3 both lead to the profile in object 2, one directly and one as the base of an
    // Indexed space. Object 7 reaches object 6 through object 5.
    select(content, object_of(document, 1), "page 1/cs");
    select(content, object_of(document, 1), "page 2/cs");
    select(content, object_of(document, 3), "page 2/cs");
    select(content, object_of(document, 7), "page 3/cs");
    // Neither of these two yields a profile: object 8 has no second element, and the one in object
    // 9 refers to an array, not a stream. They must add no finding and cause no error.
    select(content, object_of(document, 8), "page 3/cs");
    select(content, object_of(document, 9), "page 3/cs");
    const auto summary = inspected(document, content, defaults);
    ASSERT_TRUE(summary);
    const std::string text = R"(ICCBased profile has class "prtr", colour space "CMYK", and version 5.0)";
    // Six selections come down to two findings, one for each profile stream, with object 2 before
    // object 6. The equal texts are not merged, because the object differs.
    EXPECT_EQ(summary->failures_pdfa2,
              (std::vector<RuleFailure>{{PdfObjectId{2, 0}, text}, {PdfObjectId{6, 0}, text}}));
}

// A profile written directly is keyed by where it was reached, so each place is inspected.
TEST(IccBasedTest, DirectProfilesAreKeyedByPlace)
{
    const std::string v5 = profile("prtr", "CMYK", 5, 0);
    test::PdfBuilder builder;
    builder.header()
        .stream(2, 0, "/N 4", v5)
        .object(3, 0, "<< /A 2 0 R >>")
        .xref_table("<< /Size 4 >>");
    const pdf::Document document = test::load_bytes(builder.build());
    // The content walk resolves selections; a direct stream inside an array stands for the
    // profile written in place. One place is inspected once, whatever contexts select it; a second
    // array holds the profile in a place of its own.
    content_support::ContentExecutionSummary content;
    // object_of() puts the stream itself into the array, not a reference to it, so the inspection
    // has no object number for the profile and its findings carry nullopt.
    const pdf::Object elements[] = {pdf::Object(pdf::Name{"ICCBased"}), object_of(document, 2)};
    // The trailing 0 makes this array differ from the first one; the profile is still its second
    // element.
    const pdf::Object other_elements[] = {pdf::Object(pdf::Name{"ICCBased"}), object_of(document, 2), pdf::Object(0)};
    const pdf::Object direct = content.store->array(elements);
    select(content, direct, "page 2/cs");
    select(content, direct, "page 1/cs");
    select(content, direct, "page 1/cs", 4);
    const std::string text = R"(ICCBased profile has class "prtr", colour space "CMYK", and version 5.0)";
    // Three selections of the same array in two contexts give one finding, so the context is not
    // part of the key.
    const auto once = inspected(document, content, defaults);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->failures, (std::vector<RuleFailure>{{std::nullopt, text}}));
    select(content, content.store->array(other_elements), "page 3/cs");
    const auto twice = inspected(document, content, defaults);
    ASSERT_TRUE(twice);
    // Both findings are equal in every field and are still both kept: they are told apart by
    // place, not by content.
    EXPECT_EQ(twice->failures, (std::vector<RuleFailure>{{std::nullopt, text}, {std::nullopt, text}}));
}

// The first use of each device family, and what does not count as one.
TEST(IccBasedTest, DeviceColourContexts)
{
    // Objects 1 and 2 hold a device space as alternate or base and count as a use. The /Alternate
    // entry of the ICC profile dictionary in object 5 does not, nor does the CalRGB space in
    // object 3.
    const pdf::Document document = load_objects({
        {1, "[/Separation /Spot /DeviceRGB 9 0 R]"},
        {2, "[/Indexed /CMYK 1 <00ff>]"},
        {3, "[/CalRGB << /WhitePoint [1 1 1] >>]"},
        {4, "[/ICCBased 5 0 R]"},
        {5, "<< /N 3 /Alternate /DeviceRGB >>"},
        {6, "[/Pattern /DeviceGray]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"},
    });
    const pdf::Object gray(pdf::Name{"DeviceGray"});
    // The short names RGB and, in object 2, CMYK must be taken for the same families as DeviceRGB
    // and DeviceCMYK.
    const pdf::Object rgb(pdf::Name{"RGB"});
    {
        content_support::ContentExecutionSummary content;
        content.uses_default_gray = true;
        select(content, object_of(document, 3), "page 1/cs");
        select(content, object_of(document, 4), "page 1/cs");
        select(content, object_of(document, 6), "page 1/cs");
        select(content, object_of(document, 1), "page 1/CS");
        select(content, gray, "page 1/cs");
        select(content, object_of(document, 2), "page 2/inline image");
        select(content, rgb, "page 2/inline image");
        const auto summary = inspected(document, content, defaults);
        ASSERT_TRUE(summary);
        // The default grey flag comes before the selections, so the later use at "page 1/cs" does
        // not replace this context. In the same way the RGB context stays with the Separation
        // space, although plain RGB is selected after it.
        EXPECT_EQ(summary->device_gray_context, "content default DeviceGray");
        EXPECT_EQ(summary->device_rgb_context, "page 1/CS/alternate or base");
        EXPECT_EQ(summary->device_cmyk_context, "page 2/inline image/alternate or base");
    }
    {
        // Without the flag and the device spaces, the same CalRGB and ICCBased selections must
        // leave all three contexts empty.
        content_support::ContentExecutionSummary content;
        select(content, object_of(document, 3), "page 1/cs");
        select(content, object_of(document, 4), "page 1/cs");
        const auto summary = inspected(document, content, defaults);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->device_gray_context, std::nullopt);
        EXPECT_EQ(summary->device_rgb_context, std::nullopt);
        EXPECT_EQ(summary->device_cmyk_context, std::nullopt);
    }
}

// DeviceN findings of the content path and of the document walk land in one sorted list, and a
// chain of alternates deeper than the limit is an error.
TEST(IccBasedTest, DeviceNListsAreSortedAndReduced)
{
    const std::string nine = nine_colorants();
    const pdf::Document document = load_objects({
        {1, "[/DeviceN " + nine + " /DeviceCMYK 9 0 R << /Colorants << >> >>]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"},
    });
    content_support::ContentExecutionSummary content;
    // Page 2 is selected before page 1, and once more at the end, so the expected list shows both
    // the sorting and the merging of equal findings.
    select(content, object_of(document, 1), "page 2/cs");
    select(content, object_of(document, 1), "page 1/cs");
    select(content, object_of(document, 1), "page 2/cs", 5);
    const auto summary = inspected(document, content, defaults);
    ASSERT_TRUE(summary);
    // Findings without an object come first, ordered by their text; the one for object 1 comes
    // from the walk over the document and names no page. Nine components break the PDF/A-1 limit
    // but not the PDF/A-2 one, hence the empty list below.
    EXPECT_EQ(summary->invalid_devicen_components,
              (std::vector<RuleFailure>{
                  {std::nullopt, "page 1/cs uses a DeviceN colour space with 9 components"},
                  {std::nullopt, "page 2/cs uses a DeviceN colour space with 9 components"},
                  {PdfObjectId{1, 0}, "an object uses a DeviceN colour space with 9 components"},
              }));
    EXPECT_TRUE(summary->invalid_devicen_components_pdfa2.empty());
    EXPECT_EQ(summary->invalid_devicen_colorants.size(), 3u);

    // Three Indexed spaces lie inside one another, so DeviceRGB is three steps down. They are
    // direct arrays without any reference, yet max_reference_depth bounds the chain: 2 gives the
    // error, and 3 is just enough.
    const pdf::Document deep = load_objects({{1, "[/Indexed [/Indexed [/Indexed /DeviceRGB 1 <00>] 1 <00>] 1 <00>]"}});
    content_support::ContentExecutionSummary deep_content;
    select(deep_content, object_of(deep, 1), "page 1/cs");
    auto shallow = defaults;
    shallow.max_reference_depth = 2;
    const auto limited = inspected(deep, deep_content, shallow);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(error::ReferenceDepth{2}));
    shallow.max_reference_depth = 3;
    EXPECT_EQ(inspected(deep, deep_content, shallow)->device_rgb_context,
              "page 1/cs/alternate or base/alternate or base/alternate or base");
}

// A value selected again in another context is inspected again where its findings name the
// context (a DeviceN space anywhere along its chain); one that names none adds nothing again.
TEST(IccBasedTest, ValuesSelectedAgainInOtherContexts)
{
    const std::string nine = nine_colorants();
    const pdf::Document document = load_objects({
        {1, "[/Indexed 2 0 R 1 <0000>]"},
        {2, "[/DeviceN " + nine + " /DeviceCMYK 9 0 R << /Colorants << >> >>]"},
        {3, "[/Indexed /DeviceRGB 1 <000000>]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"},
    });
    const pdf::Object rgb(pdf::Name{"DeviceRGB"});
    content_support::ContentExecutionSummary content;
    // The pages come out of order and page 1 comes twice. This separates the sorted findings from
    // the device contexts, which keep the first use in selection order and so name page 3.
    for (const std::string page : {"page 3", "page 1", "page 2", "page 1"}) {
        select(content, object_of(document, 3), page + "/cs");
        select(content, object_of(document, 1), page + "/cs", 2);
        select(content, rgb, page + "/CS");
    }
    const auto summary = inspected(document, content, defaults);
    ASSERT_TRUE(summary);
    // The DeviceN space is the base of the Indexed space in object 1, so its context has one step
    // added to the selected one.
    const auto in = [](std::string_view page) {
        return RuleFailure{std::nullopt,
                           fmt::format("{}/cs/alternate or base uses a DeviceN colour space with 9 components", page)};
    };
    // Four selections give three page findings, since page 1 is merged. The walk names object 2,
    // where the DeviceN array is written, and not object 1, which refers to it.
    EXPECT_EQ(summary->invalid_devicen_components,
              (std::vector<RuleFailure>{in("page 1"), in("page 2"), in("page 3"),
                                        {PdfObjectId{2, 0}, "an object uses a DeviceN colour space with 9 components"}}));
    EXPECT_EQ(summary->device_rgb_context, "page 3/cs/alternate or base");
    // Two steps: from Indexed to its DeviceN base, and from there to the DeviceCMYK alternate.
    EXPECT_EQ(summary->device_cmyk_context, "page 3/cs/alternate or base/alternate or base");
}

// A DeviceN space selected in far more contexts than the report keeps: the inspection holds the
// smallest findings in report order, made in whatever order, and counts the rest.
TEST(IccBasedTest, DeviceNFindingsPastWhatTheReportKeepsAreCounted)
{
    const pdf::Document document = load_objects({
        {1, "[/DeviceN " + nine_colorants() + " /DeviceCMYK 9 0 R << /Colorants << >> >>]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"},
    });
    constexpr std::size_t pages = 3000;
    const std::size_t kept = findings::SortedFindings::retained;
    // Keeps the test meaningful if the retained number is raised: there must be far more findings
    // than the list holds.
    static_assert(pages > 2 * findings::SortedFindings::retained);
    content_support::ContentExecutionSummary content;
    // Counting down makes each new finding sort before those already held, so a list that simply
    // kept the first ones would end up with the wrong pages.
    for (std::size_t page = pages; page > 0; --page) {
        // Four digits with leading zeros make the order of the texts the order of the pages;
        // without them "page 10" would sort before "page 2".
        select(content, object_of(document, 1), fmt::format("page {:04}/cs", page));
    }
    const auto summary = inspected(document, content, defaults);
    ASSERT_TRUE(summary);
    const auto in = [](std::size_t page) {
        return RuleFailure{std::nullopt, fmt::format("page {:04}/cs uses a DeviceN colour space with 9 components", page)};
    };
    const FindingList& components = summary->invalid_devicen_components;
    ASSERT_EQ(components.runs().size(), kept);
    for (std::size_t index = 0; index < kept; ++index) {
        // Index 0 must hold page 1, index 1 page 2 and so on, each with a count of 1, although
        // these pages were selected last.
        EXPECT_EQ(components.runs()[index], (FindingList::Run{in(index + 1), 1}));
    }
    // Every page's finding and the walk's one for object 1 count; the report names page 1.
    EXPECT_EQ(components.size(), pages + 1);
    EXPECT_EQ(components.front(), in(1));
    EXPECT_FALSE(components.is_uniform());
    EXPECT_EQ(summary->invalid_devicen_colorants.runs().size(), kept);
    EXPECT_EQ(summary->invalid_devicen_colorants.size(), pages + 1);
}

// Distinct DeviceN spaces selected in one context make one finding again and again: held once.
TEST(IccBasedTest, RepeatedDeviceNFindingIsHeldOnce)
{
    constexpr std::size_t spaces = 3000;
    std::string dictionary = "<<";
    for (std::size_t space = 0; space < spaces; ++space) {
        // Each space gets a key of its own, /CS0 to /CS2999, and is written directly inside object
        // 3, so whatever the walk finds in them is reported for that one object.
        dictionary += fmt::format(" /CS{} [/DeviceN {} /DeviceCMYK 9 0 R << /Colorants << >> >>]", space, nine_colorants());
    }
    const pdf::Document document = load_objects({
        {3, dictionary + " >>"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"},
    });
    content_support::ContentExecutionSummary content;
    for (const pdf::DictionaryEntry& entry : object_of(document, 3).as_dictionary()->entries()) {
        select(content, entry.value, "page 1/cs");
    }
    const auto summary = inspected(document, content, defaults);
    ASSERT_TRUE(summary);
    // 3000 selections end in two findings: one for the shared context and one for the shared
    // object. Unlike the test before, nothing here differs in text or object, so merging must
    // leave a size of 2 and not a count of repeats.
    EXPECT_EQ(summary->invalid_devicen_components,
              (FindingList{{std::nullopt, "page 1/cs uses a DeviceN colour space with 9 components"},
                           {PdfObjectId{3, 0}, "an object uses a DeviceN colour space with 9 components"}}));
    EXPECT_EQ(summary->invalid_devicen_colorants.size(), 2u);
}

}  // namespace
}  // namespace tessik::icc_based
