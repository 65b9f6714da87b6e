/*
 * Checks the rules on a PDF's outer form: header, trailer identifiers, encryption, catalog, object
 * limits, and streams with their cross-reference data. The tests set facts in the inspection
 * summaries, with no file being read, run the rules and compare ids, texts, named objects and
 * check counts. Most tables run for the profiles in `pdfa_profiles` and keep separate expectations
 * for PDF/A-1 and for parts 2 and 3. Rules are mostly called directly; the encryption and report
 * tests go through `collect_validation_failures`. Its result goes on to `finish_report`, which
 * puts the profile's own prefix on the rule ids.
 */
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/rules_file_structure.hpp>

#include "rule_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using namespace rule_testing;
using content_support::ContentExecutionSummary;
using model::InspectionSummary;
using model::PdfDocument;
using model::PdfObjectId;
using object_limits::ObjectLimitsSummary;
using report::FailureCategory;
using report::ValidationFailure;
using stream_safety::StreamSafetySummary;
using syntax::HeaderSummary;

using Ids = std::vector<std::string>;

// The expected form of a failure in this group. The category is the same for each rule tested
// here, so a change of category in a rule breaks the comparison.
ValidationFailure conformance(std::string rule_id, std::string message, std::optional<PdfObjectId> object_id)
{
    return ValidationFailure{std::move(rule_id), std::move(message), object_id, FailureCategory::Conformance};
}

// The rules of the object-limit and stream groups, in catalogue order.
void evaluate_limits_and_streams(report::ValidationProfile profile, const InspectionSummary& inspections,
                                 ValidationFailures& failures)
{
    // Limits run before streams. `RulesKeepTheirOrder` compares one list across both groups, so
    // swapping these calls would break it.
    validate_object_limits(profile, inspections.object_limits, inspections.content, failures);
    validate_stream_safety(profile, inspections.stream_safety, inspections.content, failures);
}

// The header a well-formed PDF/A file has.
HeaderSummary sound_header()
{
    // The starting point for cases that spoil one fact: each flag is set to its good value, so a
    // failure can be traced to the change a case makes.
    HeaderSummary header;
    header.has_valid_header = true;
    // A separate flag from the one above because the parts differ: a file with a header but a
    // version outside 1.0 to 1.7 passes under PDF/A-1 and fails under parts 2 and 3.
    header.has_valid_pdfa23_header = true;
    header.has_binary_comment = true;
    header.has_post_eof_data = false;
    // A non-empty identifier, as parts 2 and 3 do not accept an empty one. `trailer_failures`
    // replaces it with the value of its case.
    header.last_trailer_id = "0123456789abcdef";
    return header;
}

// No header, no binary comment, data after the end.
HeaderSummary broken_header()
{
    // The other flags keep their defaults, which stand for a missing header and a missing comment.
    // Data after the end is a fault when its flag is true, so this one has to be set.
    HeaderSummary header;
    header.has_post_eof_data = true;
    return header;
}

// One change to a sound header and the rule ids expected from it.
struct HeaderCase {
    std::string name;
    // Receives a fresh sound header for each case, so changes do not add up from row to row.
    std::function<void(HeaderSummary&)> change;
    // The ids in the order the rules report them, for PDF/A-1 here and for the later parts in the
    // next field.
    Ids part_1;
    Ids parts_2_and_3;
};

TEST(FileStructureRulesTest, HeaderRulesPerProfile)
{
    // The second row is the one where the parts differ. The last row replaces the whole header, to
    // show that one fault does not hide another and that the order is fixed.
    const std::vector<HeaderCase> cases = {
        {"sound header", [](HeaderSummary&) {}, {}, {}},
        {"version outside 1.0 to 1.7",
         [](HeaderSummary& h) { h.has_valid_pdfa23_header = false; },
         {},
         {"PDFA1B-HEADER-001"}},
        {"no header", [](HeaderSummary& h) { h.has_valid_header = h.has_valid_pdfa23_header = false; },
         {"PDFA1B-HEADER-001"}, {"PDFA1B-HEADER-001"}},
        {"no binary comment", [](HeaderSummary& h) { h.has_binary_comment = false; },
         {"PDFA1B-HEADER-BINARY-COMMENT-001"}, {"PDFA1B-HEADER-BINARY-COMMENT-001"}},
        {"data after %%EOF", [](HeaderSummary& h) { h.has_post_eof_data = true; }, {"PDFA1B-POST-EOF-DATA-001"},
         {"PDFA1B-POST-EOF-DATA-001"}},
        {"everything wrong, in rule order",
         [](HeaderSummary& h) { h = broken_header(); },
         {"PDFA1B-HEADER-001", "PDFA1B-HEADER-BINARY-COMMENT-001", "PDFA1B-POST-EOF-DATA-001"},
         {"PDFA1B-HEADER-001", "PDFA1B-HEADER-BINARY-COMMENT-001", "PDFA1B-POST-EOF-DATA-001"}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once per case and then judged under each profile; `validate_header` gets the same
        // facts each time.
        HeaderSummary header = sound_header();
        c.change(header);
        for (report::ValidationProfile profile : pdfa_profiles) {
            SCOPED_TRACE(std::string(report::as_str(profile)));
            ValidationFailures failures;
            validate_header(profile, header, failures);
            // Picks the expectation by the profile's part, as PDF/A-1a and PDF/A-1b share one
            // column and the profiles of parts 2 and 3 the other.
            EXPECT_EQ(rule_ids(failures), part_1.contains(profile) ? c.part_1 : c.parts_2_and_3);
            // Each header fault counts as one failed check.
            EXPECT_EQ(failures.failed_checks(), failures.entries().size());
        }
    }
}

TEST(FileStructureRulesTest, HeaderMessagesAreFixedTexts)
{
    // One profile is enough for the texts, since the table above already covers which profiles
    // report what. PDF/A-3u is taken, although the ids still carry the PDF/A-1 prefix at this
    // stage.
    ValidationFailures failures;
    validate_header(PdfA3u, broken_header(), failures);
    const std::vector<ValidationFailure> expected = {
        conformance("PDFA1B-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m", std::nullopt),
        conformance("PDFA1B-HEADER-BINARY-COMMENT-001",
                    "the PDF header must be immediately followed by a comment with four bytes above 127", std::nullopt),
        conformance("PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker", std::nullopt),
    };
    // Compares length and order as well as the fields of each entry.
    EXPECT_TRUE(std::ranges::equal(failures.entries(), expected));
}

// Describes where a file has trailer identifiers. An empty optional means that the trailer has no
// identifier, while an empty string means that it has one without bytes; the parts treat the two
// differently.
struct TrailerCase {
    std::string name;
    bool linearized;
    // Identifier of the first-page trailer, which matters in a linearised file.
    std::optional<std::string> first;
    // Identifier of the last trailer in the file.
    std::optional<std::string> last;
    // Whether the trailer of the loaded document has an identifier, independent of the two found
    // in the header facts.
    bool document_trailer_id;
    Ids part_1;
    Ids parts_2_and_3;
};

// Spreads a case over the two places the rules read, header facts and loaded document, and runs
// both trailer rules on them.
ValidationFailures trailer_failures(const TrailerCase& c, report::ValidationProfile profile)
{
    HeaderSummary header = sound_header();
    header.is_linearized = c.linearized;
    header.first_linearized_trailer_id = c.first;
    // The summary keeps presence apart from the value, so the flag is derived from the optional to
    // keep the two in agreement, also for an empty identifier.
    header.has_first_linearized_trailer_id = c.first.has_value();
    header.last_trailer_id = c.last;
    PdfDocument document;
    // A PDF file identifier is an array of two strings. Without the flag `trailer_id` stays unset,
    // which stands for a trailer without an ID entry.
    if (c.document_trailer_id) {
        document.trailer_id = std::vector<std::string>{"a", "b"};
    }
    InspectionSummary inspections;
    inspections.header = header;
    const RuleContext context = exhaustive_context(document, inspections, profile);
    ValidationFailures failures;
    // This order gives the order of the expected ids: a linearised file without a first-page
    // identifier reports the trailer rule first and the comparison second.
    trailer_identifier_rules(context, failures);
    linearized_trailer_identifier_rules(context, failures);
    return failures;
}

// Which trailer applies, whether an empty identifier counts, and the PDF/A-1 comparison of the
// first-page and last identifiers of a linearised file.
TEST(FileStructureRulesTest, TrailerIdentifierRulesPerProfile)
{
    const std::string trailer = "PDFA1B-TRAILER-ID-001";
    const std::string linearized = "PDFA1B-LINEARIZED-TRAILER-ID-001";
    // In a linearised file the first-page identifier counts, otherwise the last one. An empty
    // identifier satisfies PDF/A-1 but not parts 2 and 3, and the loaded trailer helps PDF/A-1 in
    // a file that is not linearised. The comparison is for PDF/A-1 and needs a last identifier:
    // "id" against none is no failure, none against "id" is one. The length case builds its string
    // with an explicit size of 3, so the zero byte is kept and "id" must not compare equal to it.
    const std::vector<TrailerCase> cases = {
        {"last trailer has an identifier", false, std::nullopt, "id", false, {}, {}},
        {"last trailer has an empty identifier", false, std::nullopt, "", false, {}, {trailer}},
        {"only the loaded trailer has one", false, std::nullopt, std::nullopt, true, {}, {trailer}},
        {"no identifier anywhere", false, std::nullopt, std::nullopt, false, {trailer}, {trailer}},
        {"linearised, both equal", true, "id", "id", false, {}, {}},
        {"linearised, first-page identifier missing", true, std::nullopt, "id", true, {trailer, linearized}, {trailer}},
        {"linearised, identifiers differ", true, "id-1", "id-2", false, {linearized}, {}},
        {"linearised, identifiers differ in length only", true, "id", std::string("id\0", 3), false, {linearized}, {}},
        {"linearised, empty first-page identifier", true, "", std::nullopt, false, {}, {trailer}},
        {"linearised, no last identifier", true, "id", std::nullopt, false, {}, {}},
    };
    for (const TrailerCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (report::ValidationProfile profile : pdfa_profiles) {
            SCOPED_TRACE(std::string(report::as_str(profile)));
            const ValidationFailures failures = trailer_failures(c, profile);
            EXPECT_EQ(rule_ids(failures), part_1.contains(profile) ? c.part_1 : c.parts_2_and_3);
            // Both rules have one fixed text, so the rule id is enough to choose the expected
            // message.
            for (const ValidationFailure& entry : failures.entries()) {
                EXPECT_EQ(entry.message, entry.rule_id == trailer
                                             ? "the applicable document trailer does not contain an ID entry"
                                             : "the first-page and last trailer ID values differ in a linearized PDF");
                // A trailer is not an indirect object, so neither rule has an object to name.
                EXPECT_FALSE(entry.object_id);
            }
        }
    }
}

TEST(FileStructureRulesTest, EncryptionAndCatalogRules)
{
    PdfDocument document;
    // Two independent faults in one document, to show that each rule reports its own and that
    // ordinary encryption does not silence the catalog rule.
    document.encrypted = true;
    // The reference is set while `catalog_present` keeps its default: the trailer points
    // somewhere, but not to a Catalog. The failure names the object pointed to.
    document.catalog_reference = PdfObjectId{1, 0};
    const InspectionSummary inspections;
    for (report::ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const RuleContext context = exhaustive_context(document, inspections, profile);
        ValidationFailures failures;
        encryption_rules(context, failures);
        catalog_rules(context, failures);
        // The text says PDF/A-1b under each of the profiles, because the messages are fixed.
        const std::vector<ValidationFailure> expected = {
            conformance("PDFA1B-ENCRYPTION-001", "PDF/A-1b does not permit encryption", std::nullopt),
            conformance("PDFA1B-CATALOG-001", "document trailer does not resolve to a Catalog dictionary",
                        PdfObjectId{1, 0}),
        };
        EXPECT_TRUE(std::ranges::equal(failures.entries(), expected));
    }

    // The opposite case: a document that is not encrypted and has its catalog yields nothing, even
    // though no catalog reference is set.
    PdfDocument sound;
    sound.catalog_present = true;
    const RuleContext context = exhaustive_context(sound, inspections, PdfA1b);
    ValidationFailures failures;
    encryption_rules(context, failures);
    catalog_rules(context, failures);
    EXPECT_TRUE(failures.is_empty());
}

// Content that cannot be decrypted is judged by encryption alone; decrypted content is judged
// by every rule.
TEST(FileStructureRulesTest, UndecryptableContentYieldsOnlyTheEncryptionFailure)
{
    // The document also lacks a catalog, which would normally be reported. A single id in the
    // result therefore shows that the other rules were held back.
    PdfDocument document;
    document.encrypted = true;
    document.encrypted_content_unavailable = true;
    const InspectionSummary inspections;
    for (report::ValidationProfile profile : pdfa_profiles) {
        // Both modes have to give the same answer, so the result does not depend on how the
        // collection treats further failures.
        for (ValidationMode mode : {ValidationMode::Exhaustive, ValidationMode::Lazy}) {
            const ValidationFailures failures =
                collect_validation_failures(document, inspections, profile, mode, std::nullopt);
            EXPECT_EQ(rule_ids(failures), Ids{"PDFA1B-ENCRYPTION-001"});
        }
    }
    // The same document with just this flag turned off, so the difference in the result comes from
    // the flag alone.
    document.encrypted_content_unavailable = false;
    const ValidationFailures decrypted =
        collect_validation_failures(document, inspections, PdfA1b, ValidationMode::Exhaustive, std::nullopt);
    // At least the missing catalog joins the encryption failure. The exact number is left open, so
    // a rule added elsewhere does not break this test.
    EXPECT_GT(decrypted.entries().size(), 1u);
    // The encryption failure stays first when other rules report as well.
    EXPECT_EQ(decrypted.entries()[0].rule_id, "PDFA1B-ENCRYPTION-001");
}

// A list of objects and the rule it is reported under per profile, with its fixed message.
struct ObjectListCase {
    // Used as trace text, so a failing row can be told from others that share its rule id.
    std::string list_name;
    // Returns a reference into the summary it is given, because the test fills the list by
    // assigning to the result.
    std::function<std::vector<PdfObjectId>&(InspectionSummary&)> list;
    // Pairs a set of profiles with a rule id. A profile in none of the sets is expected to report
    // nothing for the list.
    std::vector<ReportedAs> reported_as;
    std::string message;
};

// Joins two member pointers into one accessor: first the summary inside the inspections, then the
// list inside that summary. The return type is written out because a lambda would otherwise deduce
// a plain vector and yield a copy instead of the list to be filled.
template <typename Summary>
auto object_list(Summary InspectionSummary::*summary, std::vector<PdfObjectId> Summary::*list)
{
    return [summary, list](InspectionSummary& s) -> std::vector<PdfObjectId>& { return (s.*summary).*list; };
}

// Fixes the first step to the object limits, so a table row names just the list; the parameter
// type also rejects a list of another summary.
auto raw_limits(std::vector<PdfObjectId> ObjectLimitsSummary::*list)
{
    return object_list(&InspectionSummary::object_limits, list);
}

// The same for lists of the stream summary.
auto streams(std::vector<PdfObjectId> StreamSafetySummary::*list)
{
    return object_list(&InspectionSummary::stream_safety, list);
}

// One object in a list: one failure naming it, one check. Two objects: one failure without
// object, two checks. Under profiles the list does not apply to: nothing.
TEST(FileStructureRulesTest, ObjectListRulesPerProfile)
{
    // A plain list and its `_pdfa_2` partner share rule id and message and differ in the profiles
    // they apply to. Since each list is filled alone, a rule that reads the wrong partner fails
    // under both groups of profiles.
    const std::vector<ObjectListCase> cases = {
        {"out_of_range_integers", raw_limits(&ObjectLimitsSummary::out_of_range_integers),
         {{every_pdfa, "PDFA1B-INTEGER-RANGE-001"}}, "an integer is outside the inclusive PDF/A-1 range"},
        {"out_of_range_reals", raw_limits(&ObjectLimitsSummary::out_of_range_reals),
         {{part_1, "PDFA1B-REAL-RANGE-001"}}, "a real number is outside the inclusive PDF/A range"},
        {"out_of_range_reals_pdfa_2", raw_limits(&ObjectLimitsSummary::out_of_range_reals_pdfa_2),
         {{parts_2_and_3, "PDFA1B-REAL-RANGE-001"}}, "a real number is outside the inclusive PDF/A range"},
        {"overlong_strings", raw_limits(&ObjectLimitsSummary::overlong_strings),
         {{part_1, "PDFA1B-STRING-LENGTH-001"}}, "a string exceeds the PDF/A string-length limit"},
        {"overlong_strings_pdfa_2", raw_limits(&ObjectLimitsSummary::overlong_strings_pdfa_2),
         {{parts_2_and_3, "PDFA1B-STRING-LENGTH-001"}}, "a string exceeds the PDF/A string-length limit"},
        {"overlong_names", raw_limits(&ObjectLimitsSummary::overlong_names), {{every_pdfa, "PDFA1B-NAME-LENGTH-001"}},
         "a name exceeds the 127-byte PDF/A-1 limit"},
        {"oversized_arrays", raw_limits(&ObjectLimitsSummary::oversized_arrays),
         {{part_1, "PDFA1B-ARRAY-LENGTH-001"}}, "an array exceeds the 8,191-entry PDF/A-1 limit"},
        {"oversized_dictionaries", raw_limits(&ObjectLimitsSummary::oversized_dictionaries),
         {{part_1, "PDFA1B-DICTIONARY-LENGTH-001"}}, "a dictionary exceeds the 4,095-entry PDF/A-1 limit"},
        {"lzw_filters", streams(&StreamSafetySummary::lzw_filters), {{part_1, "PDFA1B-STREAM-LZW-001"}},
         "a parsed stream declares the forbidden LZWDecode filter"},
        {"invalid_filters_pdfa2", streams(&StreamSafetySummary::invalid_filters_pdfa2),
         {{parts_2_and_3, "PDFA1B-STREAM-FILTER-001"}},
         "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode"},
        {"invalid_signature_byte_ranges", streams(&StreamSafetySummary::invalid_signature_byte_ranges),
         {{parts_2_and_3, "PDFA1B-SIGNATURE-BYTERANGE-001"}},
         "a signature /ByteRange does not cover the complete PDF except for its signature contents"},
        {"invalid_signature_certificates", streams(&StreamSafetySummary::invalid_signature_certificates),
         {{parts_2_and_3, "PDFA1B-SIGNATURE-CERTIFICATE-001"}},
         "a parsed PKCS#7 signature does not contain a signing certificate"},
        {"invalid_signature_signer_counts", streams(&StreamSafetySummary::invalid_signature_signer_counts),
         {{parts_2_and_3, "PDFA1B-SIGNATURE-SIGNER-COUNT-001"}},
         "a parsed PKCS#7 signature does not contain exactly one signer"},
        {"xref_streams", streams(&StreamSafetySummary::xref_streams), {{part_1, "PDFA1B-XREF-STREAM-001"}},
         "the document contains an xref stream"},
        {"invalid_lengths", streams(&StreamSafetySummary::invalid_lengths), {{every_pdfa, "PDFA1B-STREAM-LENGTH-001"}},
         "a stream /Length does not match its raw content length"},
        {"invalid_eol_markers", streams(&StreamSafetySummary::invalid_eol_markers),
         {{every_pdfa, "PDFA1B-STREAM-EOL-001"}}, "a stream has invalid EOL markers around stream data"},
        {"unread_objects", streams(&StreamSafetySummary::unread_objects),
         {{every_pdfa, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001"}}, "an indirect object cannot be parsed as written"},
    };
    // The second set has two objects, 12 0 and 13 2, to show the point where a failure stops
    // naming an object.
    const std::vector<std::vector<PdfObjectId>> contents = {{PdfObjectId{12, 0}},
                                                           {PdfObjectId{12, 0}, PdfObjectId{13, 2}}};
    for (report::ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        // An empty summary must yield nothing under the profile; otherwise a failure seen below
        // could not be put down to the filled list.
        ValidationFailures nothing;
        evaluate_limits_and_streams(profile, InspectionSummary{}, nothing);
        EXPECT_TRUE(nothing.is_empty());
        for (const ObjectListCase& c : cases) {
            SCOPED_TRACE(c.list_name);
            for (const std::vector<PdfObjectId>& objects : contents) {
                InspectionSummary inspections;
                // Writes through the returned reference, so exactly one list of the new summary is
                // filled.
                c.list(inspections) = objects;
                ValidationFailures failures;
                evaluate_limits_and_streams(profile, inspections, failures);
                // Stays empty when no set contains the profile, which means that the list must be
                // ignored under it.
                std::optional<std::string> rule_id;
                for (const ReportedAs& reported : c.reported_as) {
                    if (reported.profiles.contains(profile)) {
                        rule_id = reported.rule_id;
                    }
                }
                if (!rule_id) {
                    EXPECT_TRUE(failures.is_empty());
                    continue;
                }
                // A lone object is named by the failure. With two, no single object fits, so the
                // failure names none.
                const std::optional<PdfObjectId> only =
                    objects.size() == 1 ? std::optional<PdfObjectId>(objects[0]) : std::nullopt;
                // Has to stop the test on a wrong size, because the next line reads entry 0.
                ASSERT_EQ(failures.entries().size(), 1u);
                EXPECT_EQ(failures.entries()[0], conformance(*rule_id, c.message, only));
                // Checks count the objects and not the failures: two objects give one entry and
                // two failed checks.
                EXPECT_EQ(failures.failed_checks(), objects.size());
            }
        }
    }
}

// Findings of the content walk are reported with the first finding's description.
TEST(FileStructureRulesTest, ContentFindingListsPerProfile)
{
    // Names a list of the content summary. These lists hold findings with their own text instead
    // of bare object ids, so they go through the shared `list_of` and `ListCase`.
    const auto content = [](report::FindingList ContentExecutionSummary::*list) {
        return list_of(&InspectionSummary::content, list);
    };
    // The rule ids and profile sets match those of the raw lists of the same names above, so a
    // limit is judged alike in objects and in content.
    const std::vector<ListCase> cases = {
        {"out_of_range_integers", content(&ContentExecutionSummary::out_of_range_integers),
         {{every_pdfa, "PDFA1B-INTEGER-RANGE-001"}}},
        {"out_of_range_reals", content(&ContentExecutionSummary::out_of_range_reals),
         {{part_1, "PDFA1B-REAL-RANGE-001"}}},
        {"out_of_range_reals_pdfa_2", content(&ContentExecutionSummary::out_of_range_reals_pdfa_2),
         {{parts_2_and_3, "PDFA1B-REAL-RANGE-001"}}},
        {"overlong_strings", content(&ContentExecutionSummary::overlong_strings),
         {{part_1, "PDFA1B-STRING-LENGTH-001"}}},
        {"overlong_strings_pdfa_2", content(&ContentExecutionSummary::overlong_strings_pdfa_2),
         {{parts_2_and_3, "PDFA1B-STRING-LENGTH-001"}}},
        {"overlong_names", content(&ContentExecutionSummary::overlong_names), {{every_pdfa, "PDFA1B-NAME-LENGTH-001"}}},
    };
    // Run through the combined groups, which also shows that the stream rules add nothing to these
    // findings.
    expect_list_rules(cases, evaluate_limits_and_streams);
}

// A flag or text and the rule it is reported under per profile.
struct FactCase {
    std::string name;
    // Sets one fact in an otherwise empty summary; a function is needed because the facts sit in
    // different summaries and have different types.
    std::function<void(InspectionSummary&)> set;
    std::vector<ReportedAs> reported_as;
    // The complete text, also where the rule builds it from a context found in the summary.
    std::string message;
};

TEST(FileStructureRulesTest, FactRulesPerProfile)
{
    // Shared by two rows each, as the text does not tell whether the string was found in an object
    // or in a content stream.
    const std::string odd_hex = "a hexadecimal string contains an odd number of non-whitespace characters";
    const std::string non_hex = "a hexadecimal string contains a non-hexadecimal character";
    // The inline-image message starts with the stored context: "page 2 inline image" is followed
    // by " declares a filter that ...". A bad end of line and a rebuilt cross-reference table
    // report under the same id with different texts, so the id alone would not tell those rows
    // apart.
    const std::vector<FactCase> cases = {
        {"too many indirect objects", [](InspectionSummary& s) { s.object_limits.too_many_indirect_objects = true; },
         {{every_pdfa, "PDFA1B-INDIRECT-OBJECT-COUNT-001"}},
         "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit"},
        {"inline image filter",
         [](InspectionSummary& s) { s.content.inline_image_invalid_filter_context = "page 2 inline image"; },
         {{parts_2_and_3, "PDFA1B-INLINE-IMAGE-FILTER-001"}},
         "page 2 inline image declares a filter that PDF/A-2 and PDF/A-3 do not permit"},
        {"xref stream by the reader's flag", [](InspectionSummary& s) { s.stream_safety.has_xref_stream = true; },
         {{part_1, "PDFA1B-XREF-STREAM-001"}}, "the document contains an xref stream"},
        {"odd hex string in an object", [](InspectionSummary& s) { s.stream_safety.has_odd_hex_string = true; },
         {{every_pdfa, "PDFA1B-HEX-STRING-LENGTH-001"}}, odd_hex},
        {"odd hex string in content", [](InspectionSummary& s) { s.content.has_odd_hex_string = true; },
         {{every_pdfa, "PDFA1B-HEX-STRING-LENGTH-001"}}, odd_hex},
        {"non-hex character in an object", [](InspectionSummary& s) { s.stream_safety.has_non_hex_character = true; },
         {{every_pdfa, "PDFA1B-HEX-STRING-CHARACTERS-001"}}, non_hex},
        {"non-hex character in content", [](InspectionSummary& s) { s.content.has_non_hex_character = true; },
         {{every_pdfa, "PDFA1B-HEX-STRING-CHARACTERS-001"}}, non_hex},
        {"xref subsection spacing",
         [](InspectionSummary& s) { s.stream_safety.has_invalid_xref_subsection_spacing = true; },
         {{part_1, "PDFA1B-XREF-SUBSECTION-SPACING-001"}},
         "an xref subsection header does not separate its numbers with one SPACE character"},
        {"xref end of line", [](InspectionSummary& s) { s.stream_safety.has_invalid_xref_eol = true; },
         {{every_pdfa, "PDFA1B-XREF-EOL-001"}}, "the xref keyword is not followed by exactly one EOL marker"},
        {"cross-reference data rebuilt by scanning", [](InspectionSummary& s) { s.stream_safety.has_rebuilt_xref = true; },
         {{every_pdfa, "PDFA1B-XREF-EOL-001"}},
         "the cross-reference data cannot be used as written: the objects were found by scanning the file"},
        {"indirect object syntax",
         [](InspectionSummary& s) { s.stream_safety.has_invalid_indirect_object_syntax = true; },
         {{every_pdfa, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001"}},
         "an indirect object header or endobj keyword has invalid PDF/A-1 spacing"},
    };
    for (report::ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        for (const FactCase& c : cases) {
            SCOPED_TRACE(c.name);
            InspectionSummary inspections;
            c.set(inspections);
            ValidationFailures failures;
            evaluate_limits_and_streams(profile, inspections, failures);
            // Stays empty when the fact does not apply to the profile, and the comparison then
            // demands that nothing was reported.
            std::vector<ValidationFailure> expected;
            for (const ReportedAs& reported : c.reported_as) {
                if (reported.profiles.contains(profile)) {
                    expected.push_back(conformance(reported.rule_id, c.message, std::nullopt));
                }
            }
            // The expected entries have no object: a flag or a context text gives the rule no id
            // to name.
            EXPECT_TRUE(std::ranges::equal(failures.entries(), expected));
            // A fact counts as one check, in contrast to lists, which count their entries.
            EXPECT_EQ(failures.failed_checks(), expected.size());
        }
    }
}

// The same fault in a raw object and in a content stream is reported twice, the raw one
// first with its fixed message.
TEST(FileStructureRulesTest, RawAndContentFindingsAreSeparateFailures)
{
    InspectionSummary inspections;
    // The raw list holds the object id alone, so the rule has to supply the text.
    inspections.object_limits.out_of_range_integers = {PdfObjectId{3, 0}};
    // The content finding brings its own text, which the failure repeats unchanged. The number in
    // it is 2 to the power of 32, but the rule works from the list and not from this text.
    inspections.content.out_of_range_integers = {{PdfObjectId{7, 0}, "page 1 content: integer 4294967296"}};
    ValidationFailures failures;
    validate_object_limits(PdfA2a, inspections.object_limits, inspections.content, failures);
    const std::vector<ValidationFailure> expected = {
        conformance("PDFA1B-INTEGER-RANGE-001", "an integer is outside the inclusive PDF/A-1 range", PdfObjectId{3, 0}),
        conformance("PDFA1B-INTEGER-RANGE-001", "page 1 content: integer 4294967296", PdfObjectId{7, 0}),
    };
    EXPECT_TRUE(std::ranges::equal(failures.entries(), expected));
}

// One row for the rule that merges two lists of different types into a single failure.
struct RealMinimumCase {
    std::string name;
    std::vector<PdfObjectId> raw;
    std::vector<RuleFailure> content;
    // The object of the first finding, raw ones coming before content ones; empty when that first
    // finding has none.
    std::optional<PdfObjectId> object_id;
    // The length of both lists together, so one raw and two content findings make 3.
    std::size_t checks;
};

// Reals too close to zero form one failure from both sources.
TEST(FileStructureRulesTest, RealMinimumJoinsRawAndContentFindings)
{
    // Unlike the other raw lists, two objects do not remove the object from the failure: 4 0 and 5
    // 0 give 4 0. The last row shows that the rule does not search on for an object: its first
    // finding has none, so 8 0 behind it is not used.
    const std::vector<RealMinimumCase> cases = {
        {"raw and content", {PdfObjectId{4, 0}}, {{PdfObjectId{8, 0}, "a"}, {PdfObjectId{9, 0}, "b"}},
         PdfObjectId{4, 0}, 3},
        {"raw only, two objects", {PdfObjectId{4, 0}, PdfObjectId{5, 0}}, {}, PdfObjectId{4, 0}, 2},
        {"content only", {}, {{PdfObjectId{8, 0}, "a"}}, PdfObjectId{8, 0}, 1},
        {"content without object", {}, {{std::nullopt, "a"}, {PdfObjectId{8, 0}, "b"}}, std::nullopt, 2},
    };
    for (const RealMinimumCase& c : cases) {
        SCOPED_TRACE(c.name);
        InspectionSummary inspections;
        inspections.object_limits.underflow_reals_pdfa_2 = c.raw;
        inspections.content.underflow_reals_pdfa_2 = c.content;
        for (report::ValidationProfile profile : pdfa_profiles) {
            ValidationFailures failures;
            validate_object_limits(profile, inspections.object_limits, inspections.content, failures);
            // PDF/A-1 has no lower limit of this kind, so the same findings yield nothing there,
            // and the checks below are skipped.
            if (part_1.contains(profile)) {
                EXPECT_TRUE(failures.is_empty());
                continue;
            }
            ASSERT_EQ(failures.entries().size(), 1u);
            EXPECT_EQ(failures.entries()[0],
                      conformance("PDFA1B-REAL-MINIMUM-001",
                                  "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum",
                                  c.object_id));
            // One failure in each row, but as many checks as findings from both sources.
            EXPECT_EQ(failures.failed_checks(), c.checks);
        }
    }
}

TEST(FileStructureRulesTest, ExternalStreamDataNamesEveryStreamAndKey)
{
    InspectionSummary inspections;
    // The first stream has two keys and the second has one, to show both separators: a comma
    // between keys, a semicolon between streams. The second has generation 1, which the text must
    // print as "9 1".
    inspections.stream_safety.external_stream_entries = {{PdfObjectId{4, 0}, {"F", "FDecodeParms"}},
                                                         {PdfObjectId{9, 1}, {"FFilter"}}};
    for (report::ValidationProfile profile : pdfa_profiles) {
        ValidationFailures failures;
        validate_stream_safety(profile, inspections.stream_safety, inspections.content, failures);
        ASSERT_EQ(failures.entries().size(), 1u);
        EXPECT_EQ(failures.entries()[0],
                  conformance("PDFA1B-STREAM-EXTERNAL-DATA-001",
                              "stream object 4 0 contains F, FDecodeParms; stream object 9 1 contains FFilter",
                              std::nullopt));
        // Streams are counted and not keys: three keys in two streams make two checks.
        EXPECT_EQ(failures.failed_checks(), 2u);
    }

    // Leaves just stream 4 0. With a single stream the failure names it as its object, while the
    // text keeps the same form.
    inspections.stream_safety.external_stream_entries.resize(1);
    ValidationFailures one;
    validate_stream_safety(PdfA1b, inspections.stream_safety, inspections.content, one);
    ASSERT_EQ(one.entries().size(), 1u);
    EXPECT_EQ(one.entries()[0], conformance("PDFA1B-STREAM-EXTERNAL-DATA-001",
                                            "stream object 4 0 contains F, FDecodeParms", PdfObjectId{4, 0}));
}

// The flag and the list can report the same fact, and the rule must not count it twice.
TEST(FileStructureRulesTest, XrefStreamFlagAndListAreOneRule)
{
    InspectionSummary inspections;
    // Set together with two listed objects, the flag must add neither a failure nor a check: the
    // count below is 2 and not 3.
    inspections.stream_safety.has_xref_stream = true;
    inspections.stream_safety.xref_streams = {PdfObjectId{20, 0}, PdfObjectId{30, 0}};
    ValidationFailures both;
    validate_stream_safety(PdfA1a, inspections.stream_safety, inspections.content, both);
    ASSERT_EQ(both.entries().size(), 1u);
    EXPECT_EQ(both.entries()[0], conformance("PDFA1B-XREF-STREAM-001", "the document contains an xref stream",
                                             std::nullopt));
    EXPECT_EQ(both.failed_checks(), 2u);

    // The flag is still set. With one listed object the failure names it, so the flag, which has
    // no object, does not take precedence over the list.
    inspections.stream_safety.xref_streams = {PdfObjectId{20, 0}};
    ValidationFailures one;
    validate_stream_safety(PdfA1b, inspections.stream_safety, inspections.content, one);
    ASSERT_EQ(one.entries().size(), 1u);
    EXPECT_EQ(one.entries()[0].object_id, (PdfObjectId{20, 0}));
    EXPECT_EQ(one.failed_checks(), 1u);
}

// Every object-limit and stream rule at once, to show their order per profile group.
TEST(FileStructureRulesTest, RulesKeepTheirOrder)
{
    // Collects a fault for each rule of both groups in one summary. A new rule in these groups has
    // to be added here and to the expected lists below, or its place in the order stays untested.
    InspectionSummary s;
    // One object is enough per list, as this test compares ids and not texts or counts.
    const std::vector<PdfObjectId> one = {PdfObjectId{1, 0}};
    const std::vector<RuleFailure> finding = {{PdfObjectId{2, 0}, "content finding"}};
    // The member pointers share one type, which lets one loop fill the lists; lists of another
    // element type are assigned one by one below.
    for (auto list : {&ObjectLimitsSummary::out_of_range_integers, &ObjectLimitsSummary::out_of_range_reals,
                      &ObjectLimitsSummary::out_of_range_reals_pdfa_2, &ObjectLimitsSummary::underflow_reals_pdfa_2,
                      &ObjectLimitsSummary::overlong_strings, &ObjectLimitsSummary::overlong_strings_pdfa_2,
                      &ObjectLimitsSummary::overlong_names, &ObjectLimitsSummary::oversized_arrays,
                      &ObjectLimitsSummary::oversized_dictionaries}) {
        s.object_limits.*list = one;
    }
    s.object_limits.too_many_indirect_objects = true;
    // These fields have the same type, so one finding can be passed along the chain of
    // assignments.
    s.content.out_of_range_integers = s.content.out_of_range_reals = s.content.underflow_reals_pdfa_2 = finding;
    s.content.out_of_range_reals_pdfa_2 = finding;
    s.content.overlong_names = s.content.overlong_strings = s.content.overlong_strings_pdfa_2 = finding;
    s.content.inline_image_invalid_filter_context = "page 1";
    s.stream_safety.external_stream_entries = {{PdfObjectId{5, 0}, {"F"}}};
    for (auto list : {&StreamSafetySummary::lzw_filters, &StreamSafetySummary::invalid_filters_pdfa2,
                      &StreamSafetySummary::xref_streams, &StreamSafetySummary::invalid_lengths,
                      &StreamSafetySummary::invalid_eol_markers, &StreamSafetySummary::invalid_signature_byte_ranges,
                      &StreamSafetySummary::invalid_signature_certificates,
                      &StreamSafetySummary::invalid_signature_signer_counts, &StreamSafetySummary::unread_objects}) {
        s.stream_safety.*list = one;
    }
    // Includes `has_xref_stream` although the list of xref streams is filled too, so the result
    // also shows that the two yield one entry.
    for (auto flag : {&StreamSafetySummary::has_xref_stream, &StreamSafetySummary::has_odd_hex_string,
                      &StreamSafetySummary::has_non_hex_character,
                      &StreamSafetySummary::has_invalid_xref_subsection_spacing,
                      &StreamSafetySummary::has_invalid_xref_eol, &StreamSafetySummary::has_rebuilt_xref,
                      &StreamSafetySummary::has_invalid_indirect_object_syntax}) {
        s.stream_safety.*flag = true;
    }

    // This local collector hides the profile set `part_1` for the rest of the test.
    ValidationFailures part_1;
    evaluate_limits_and_streams(PdfA1b, s, part_1);
    // Ids that appear twice have two sources. The limits come first from raw objects and then,
    // from the second PDFA1B-INTEGER-RANGE-001 on, from content. PDFA1B-XREF-EOL-001 stands for
    // the bad end of line and the rebuilt table, and PDFA1B-INDIRECT-OBJECT-SYNTAX-001 for the
    // flag and the list of unread objects.
    EXPECT_EQ(rule_ids(part_1),
              (Ids{"PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001", "PDFA1B-STRING-LENGTH-001",
                   "PDFA1B-NAME-LENGTH-001", "PDFA1B-ARRAY-LENGTH-001", "PDFA1B-DICTIONARY-LENGTH-001",
                   "PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001", "PDFA1B-STRING-LENGTH-001",
                   "PDFA1B-NAME-LENGTH-001", "PDFA1B-INDIRECT-OBJECT-COUNT-001", "PDFA1B-STREAM-EXTERNAL-DATA-001",
                   "PDFA1B-STREAM-LZW-001", "PDFA1B-XREF-STREAM-001", "PDFA1B-HEX-STRING-LENGTH-001",
                   "PDFA1B-HEX-STRING-CHARACTERS-001", "PDFA1B-XREF-SUBSECTION-SPACING-001", "PDFA1B-XREF-EOL-001",
                   "PDFA1B-XREF-EOL-001", "PDFA1B-INDIRECT-OBJECT-SYNTAX-001", "PDFA1B-INDIRECT-OBJECT-SYNTAX-001",
                   "PDFA1B-STREAM-LENGTH-001", "PDFA1B-STREAM-EOL-001"}));

    ValidationFailures parts_2_3;
    evaluate_limits_and_streams(PdfA3b, s, parts_2_3);
    // Against the list above, the array, dictionary, LZW, xref-stream and subsection-spacing rules
    // are gone, although their facts are still set. The real minimum follows the content limits,
    // and the filter and signature rules take the place of the LZW and xref-stream rules, with the
    // inline-image filter after them.
    EXPECT_EQ(rule_ids(parts_2_3),
              (Ids{"PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001", "PDFA1B-STRING-LENGTH-001",
                   "PDFA1B-NAME-LENGTH-001", "PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001",
                   "PDFA1B-STRING-LENGTH-001", "PDFA1B-NAME-LENGTH-001", "PDFA1B-REAL-MINIMUM-001", "PDFA1B-INDIRECT-OBJECT-COUNT-001",
                   "PDFA1B-STREAM-EXTERNAL-DATA-001", "PDFA1B-STREAM-FILTER-001", "PDFA1B-SIGNATURE-BYTERANGE-001",
                   "PDFA1B-SIGNATURE-CERTIFICATE-001", "PDFA1B-SIGNATURE-SIGNER-COUNT-001",
                   "PDFA1B-INLINE-IMAGE-FILTER-001", "PDFA1B-HEX-STRING-LENGTH-001",
                   "PDFA1B-HEX-STRING-CHARACTERS-001", "PDFA1B-XREF-EOL-001", "PDFA1B-XREF-EOL-001",
                   "PDFA1B-INDIRECT-OBJECT-SYNTAX-001", "PDFA1B-INDIRECT-OBJECT-SYNTAX-001", "PDFA1B-STREAM-LENGTH-001",
                   "PDFA1B-STREAM-EOL-001"}));
}

// A trailer dictionary is no object: a finding there names none, alone or first.
TEST(FileStructureRulesTest, TrailerFindingsNameNoObject)
{
    InspectionSummary inspections;
    // `trailer_dictionary` stands in the list where an object id would. The rule has to recognise
    // it, or the failure would name an object that does not exist.
    inspections.object_limits.out_of_range_integers = {object_limits::trailer_dictionary};
    // The marker comes first and a real object second. The merged failure takes its object from
    // the first finding, so it names none and does not move on to 4 0.
    inspections.object_limits.underflow_reals_pdfa_2 = {object_limits::trailer_dictionary, PdfObjectId{4, 0}};
    ValidationFailures failures;
    validate_object_limits(PdfA2b, inspections.object_limits, inspections.content, failures);
    ASSERT_EQ(failures.entries().size(), 2u);
    EXPECT_EQ(failures.entries()[0], conformance("PDFA1B-INTEGER-RANGE-001",
                                                 "an integer is outside the inclusive PDF/A-1 range", std::nullopt));
    EXPECT_EQ(failures.entries()[1].rule_id, "PDFA1B-REAL-MINIMUM-001");
    EXPECT_EQ(failures.entries()[1].object_id, std::nullopt);
    // One check for the integer and two for the reals, 3 in all.
    EXPECT_EQ(failures.failed_checks(), 3u);
}

// The rules are written once with the PDF/A-1 prefix; the finished report names them with the
// profile's own prefix and leaves the messages alone.
TEST(FileStructureRulesTest, ReportNamesTheRulesWithTheProfilePrefix)
{
    // PDF/A-1a is the exception: its report keeps the prefix PDFA1B, while each of the other
    // profiles here has a prefix of its own.
    const std::vector<std::pair<report::ValidationProfile, std::string>> prefixes = {
        {PdfA1b, "PDFA1B"}, {PdfA1a, "PDFA1B"}, {PdfA2b, "PDFA2B"}, {PdfA2a, "PDFA2A"}, {PdfA2u, "PDFA2U"},
        {PdfA3b, "PDFA3B"}, {PdfA3a, "PDFA3A"}, {PdfA3u, "PDFA3U"},
    };
    for (const auto& [profile, prefix] : prefixes) {
        SCOPED_TRACE(prefix);
        PdfDocument document;
        // With both flags set the collection yields the encryption failure alone, which gives a
        // report with one known entry for any profile.
        document.encrypted = true;
        document.encrypted_content_unavailable = true;
        const report::ValidationReport report =
            finish_report(document, profile,
                          collect_validation_failures(document, InspectionSummary{}, profile,
                                                      ValidationMode::Exhaustive, std::nullopt),
                          report::implemented_check_count(profile));
        ASSERT_EQ(report.failures.size(), 1u);
        EXPECT_EQ(report.failures[0].rule_id, prefix + "-ENCRYPTION-001");
        // Still speaks of PDF/A-1b under other profiles, which shows that the prefix is replaced
        // in the id and not in the text.
        EXPECT_EQ(report.failures[0].message, "PDF/A-1b does not permit encryption");

        ValidationFailures header;
        HeaderSummary facts = broken_header();
        // Repairs the two version flags of the broken header, leaving the missing comment and the
        // data after the end. Both flags are needed, as the parts judge the header by different
        // ones.
        facts.has_valid_header = facts.has_valid_pdfa23_header = true;
        validate_header(profile, facts, header);
        ObjectLimitsSummary limits;
        limits.too_many_indirect_objects = true;
        // Adds to the collector that already holds the header failures, so the report gets entries
        // from two groups.
        validate_object_limits(profile, limits, ContentExecutionSummary{}, header);
        // The type can still be written with `report::` although a local variable named `report`
        // exists, because C++ ignores variables when it looks up a name before `::`. The collector
        // is moved into the call and is not used again.
        const report::ValidationReport finished =
            finish_report(PdfDocument{}, profile, std::move(header), report::implemented_check_count(profile));
        std::vector<std::string> ids;
        for (const ValidationFailure& entry : finished.failures) {
            ids.push_back(entry.rule_id);
        }
        // The failures were collected as binary comment, data after the end, object count. The
        // finished report has the object count in the middle, in the alphabetical order of the
        // ids, so its order is not that of the collector.
        EXPECT_EQ(ids, (Ids{prefix + "-HEADER-BINARY-COMMENT-001", prefix + "-INDIRECT-OBJECT-COUNT-001",
                            prefix + "-POST-EOF-DATA-001"}));
    }
}

}  // namespace
}  // namespace tessik::validation
