/*
 * Turns facts already gathered about a PDF's file structure into conformance failures: header,
 * trailer IDs, encryption, catalog, object limits, streams, signatures and cross-reference syntax.
 * The functions ending in _rules unpack a RuleContext and either test a fact themselves or pass
 * summaries on to the validate_ functions. Those walk constexpr tables whose rows pair a rule id
 * and a profile set with a pointer to the summary member to test, while conditions that fit no
 * table have functions of their own. The summaries are only read; the one thing changed is the
 * failure collector, which receives failures in table and call order.
 */
#include <tessik/engine/rules_file_structure.hpp>

#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using content_support::ContentExecutionSummary;
using object_limits::ObjectLimitsSummary;
using report::FailureCategory;
using stream_safety::StreamSafetySummary;
using syntax::HeaderSummary;
using profiles::all_pdfa;
using profiles::pdfa_part_1;
using profiles::pdfa_parts_2_and_3;

// Callers treat a false result as PDF/A-2 or PDF/A-3, so a profile outside pdfa_part_1 takes the
// later-part branch wherever this is tested.
bool is_part_1(report::ValidationProfile profile)
{
    return pdfa_part_1.contains(profile);
}

// Reports a condition that either holds or does not, with no count of places. Callers pass
// std::nullopt when the fact concerns the file as a whole.
void push_fact(std::string_view rule_id, std::string message, std::optional<PdfObjectId> object_id,
               ValidationFailures& failures)
{
    failures.push(failure(rule_id, std::move(message), object_id, FailureCategory::Conformance));
}

// The object a finding names: none for a trailer dictionary, which is no object.
std::optional<PdfObjectId> named_object(PdfObjectId object)
{
    // Without this test a finding in the trailer would be reported under the marker value
    // object_limits::trailer_dictionary, as if an object with that id existed in the file.
    return object == object_limits::trailer_dictionary ? std::nullopt : std::optional(object);
}

// One failure for a non-empty list of objects: a fixed message, the object when it is the only
// one, a check per entry.
void push_object_list(std::string_view rule_id, std::span<const PdfObjectId> objects, std::string_view message,
                      ValidationFailures& failures)
{
    // An empty list means the rule holds, so nothing is pushed. The check also keeps a failure
    // with a count of zero from being recorded.
    if (objects.empty()) {
        return;
    }
    // One entry for object 12 0 gives a failure naming 12 0 with a count of 1. Three entries give
    // one failure that names no object and has a count of 3, since no single object stands for
    // them. A single entry for the trailer dictionary also names none, but still counts 1.
    const std::optional<PdfObjectId> object_id = objects.size() == 1 ? named_object(objects.front()) : std::nullopt;
    failures.push_with_check_count(failure(rule_id, std::string(message), object_id, FailureCategory::Conformance),
                                   objects.size());
}

// A rule over one flag of a summary record.
template <typename Summary>
struct FlagRule {
    std::string_view rule_id;
    ProfileSet profiles;
    // A pointer to member, so one loop can test whichever bool the row selects. The summary itself
    // is supplied when the table is evaluated.
    bool Summary::*flag;
    // The flag value that breaks the rule. Flags that state something good, such as
    // has_valid_header, use false; flags that state a fault, such as has_post_eof_data, use true.
    bool fails_when;
    std::string_view message;
};

// A rule over one list of objects of a summary record.
template <typename Summary>
struct ObjectListRule {
    std::string_view rule_id;
    ProfileSet profiles;
    // Selects the list to report. The list's size becomes the check count, so there is one check
    // for each entry, not for each distinct object.
    std::vector<PdfObjectId> Summary::*objects;
    std::string_view message;
};

// A rule over one finding list of the content walk; the message is the first finding's.
struct ContentListRule {
    std::string_view rule_id;
    ProfileSet profiles;
    // These lists hold findings with their own object and description, unlike the bare object ids
    // of ObjectListRule, which is why the row needs no message.
    report::FindingList ContentExecutionSummary::*findings;
};

// A syntax fault that the raw scan and the content walk both record.
struct SyntaxFlagRule {
    std::string_view rule_id;
    ProfileSet profiles;
    // Either this flag or content_flag being set breaks the rule; true means a fault in both.
    bool StreamSafetySummary::*flag;
    bool ContentExecutionSummary::*content_flag;  // nullptr: the raw scan alone decides
    std::string_view message;
};

// Callers must write the Summary argument out: a std::array converts to std::span, but template
// deduction does not look through that conversion.
template <typename Summary>
void evaluate_flag_rules(std::span<const FlagRule<Summary>> rules, report::ValidationProfile profile,
                         const Summary& summary, ValidationFailures& failures)
{
    for (const FlagRule<Summary>& rule : rules) {
        // The member access binds before the comparison, so this reads the selected flag and
        // compares it with fails_when. For the post-EOF row, has_post_eof_data == true matches and
        // fails; for the binary comment row, has_binary_comment == false does.
        if (rule.profiles.contains(profile) && summary.*rule.flag == rule.fails_when) {
            push_fact(rule.rule_id, std::string(rule.message), std::nullopt, failures);
        }
    }
}

// The list counterpart of evaluate_flag_rules, with the same need for an explicit Summary
// argument. A row that applies but whose list is empty adds nothing, because push_object_list
// returns early.
template <typename Summary>
void evaluate_object_list_rules(std::span<const ObjectListRule<Summary>> rules, report::ValidationProfile profile,
                                const Summary& summary, ValidationFailures& failures)
{
    for (const ObjectListRule<Summary>& rule : rules) {
        if (rule.profiles.contains(profile)) {
            push_object_list(rule.rule_id, summary.*rule.objects, rule.message, failures);
        }
    }
}

// PDFA1B-HEADER-001 has two rows with the same message because PDF/A-1 and the later parts read
// different flags. A change to the wording must be made in both rows.
constexpr std::array header_table = {
    FlagRule<HeaderSummary>{"PDFA1B-HEADER-001", pdfa_part_1, &HeaderSummary::has_valid_header, false,
                            "the file must start with a PDF header in the form %PDF-n.m"},
    FlagRule<HeaderSummary>{"PDFA1B-HEADER-001", pdfa_parts_2_and_3, &HeaderSummary::has_valid_pdfa23_header, false,
                            "the file must start with a PDF header in the form %PDF-n.m"},
    FlagRule<HeaderSummary>{"PDFA1B-HEADER-BINARY-COMMENT-001", all_pdfa, &HeaderSummary::has_binary_comment, false,
                            "the PDF header must be immediately followed by a comment with four bytes above 127"},
    FlagRule<HeaderSummary>{"PDFA1B-POST-EOF-DATA-001", all_pdfa, &HeaderSummary::has_post_eof_data, true,
                            "data follows the last %%EOF marker"},
};

// Shared by the two rows of the same rule id, so PDF/A-1 and the later parts report identical text
// although they read different lists.
constexpr std::string_view real_range_message = "a real number is outside the inclusive PDF/A range";
constexpr std::string_view string_length_message = "a string exceeds the PDF/A string-length limit";

// Where the limit depends on the part, the scan supplies two lists and the table has one row for
// each under the same id. The array and dictionary limits have a PDF/A-1 row only, so oversized
// containers are not reported for PDF/A-2 or PDF/A-3. Row order is the order in which failures are
// pushed.
constexpr std::array raw_object_limit_table = {
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-INTEGER-RANGE-001", all_pdfa,
                                        &ObjectLimitsSummary::out_of_range_integers,
                                        "an integer is outside the inclusive PDF/A-1 range"},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-REAL-RANGE-001", pdfa_part_1, &ObjectLimitsSummary::out_of_range_reals,
                                        real_range_message},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-REAL-RANGE-001", pdfa_parts_2_and_3,
                                        &ObjectLimitsSummary::out_of_range_reals_pdfa_2, real_range_message},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-STRING-LENGTH-001", pdfa_part_1, &ObjectLimitsSummary::overlong_strings,
                                        string_length_message},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-STRING-LENGTH-001", pdfa_parts_2_and_3,
                                        &ObjectLimitsSummary::overlong_strings_pdfa_2, string_length_message},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-NAME-LENGTH-001", all_pdfa, &ObjectLimitsSummary::overlong_names,
                                        "a name exceeds the 127-byte PDF/A-1 limit"},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-ARRAY-LENGTH-001", pdfa_part_1, &ObjectLimitsSummary::oversized_arrays,
                                        "an array exceeds the 8,191-entry PDF/A-1 limit"},
    ObjectListRule<ObjectLimitsSummary>{"PDFA1B-DICTIONARY-LENGTH-001", pdfa_part_1,
                                        &ObjectLimitsSummary::oversized_dictionaries,
                                        "a dictionary exceeds the 4,095-entry PDF/A-1 limit"},
};

// The real minimum of PDF/A-2 and PDF/A-3 has a rule of its own (validate_real_minimum).
constexpr std::array content_limit_table = {
    ContentListRule{"PDFA1B-INTEGER-RANGE-001", all_pdfa, &ContentExecutionSummary::out_of_range_integers},
    ContentListRule{"PDFA1B-REAL-RANGE-001", pdfa_part_1, &ContentExecutionSummary::out_of_range_reals},
    ContentListRule{"PDFA1B-REAL-RANGE-001", pdfa_parts_2_and_3, &ContentExecutionSummary::out_of_range_reals_pdfa_2},
    ContentListRule{"PDFA1B-STRING-LENGTH-001", pdfa_part_1, &ContentExecutionSummary::overlong_strings},
    ContentListRule{"PDFA1B-STRING-LENGTH-001", pdfa_parts_2_and_3, &ContentExecutionSummary::overlong_strings_pdfa_2},
    ContentListRule{"PDFA1B-NAME-LENGTH-001", all_pdfa, &ContentExecutionSummary::overlong_names},
    // Content is written as objects are: what cannot be read as written breaks the same rule.
    ContentListRule{"PDFA1B-INDIRECT-OBJECT-SYNTAX-001", all_pdfa, &ContentExecutionSummary::passed_over_content},
    ContentListRule{"PDFA1B-INDIRECT-OBJECT-SYNTAX-001", all_pdfa, &ContentExecutionSummary::unreadable_content},
};

// The LZW ban has its own rule id under PDF/A-1. For the later parts it is covered by the general
// filter row, whose message names LZWDecode for that reason. The signature rows apply to PDF/A-2
// and PDF/A-3 only.
constexpr std::array filter_and_signature_table = {
    ObjectListRule<StreamSafetySummary>{"PDFA1B-STREAM-LZW-001", pdfa_part_1, &StreamSafetySummary::lzw_filters,
                                        "a parsed stream declares the forbidden LZWDecode filter"},
    ObjectListRule<StreamSafetySummary>{
        "PDFA1B-STREAM-FILTER-001", pdfa_parts_2_and_3, &StreamSafetySummary::invalid_filters_pdfa2,
        "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode"},
    ObjectListRule<StreamSafetySummary>{
        "PDFA1B-SIGNATURE-BYTERANGE-001", pdfa_parts_2_and_3, &StreamSafetySummary::invalid_signature_byte_ranges,
        "a signature /ByteRange does not cover the complete PDF except for its signature contents"},
    ObjectListRule<StreamSafetySummary>{"PDFA1B-SIGNATURE-CERTIFICATE-001", pdfa_parts_2_and_3,
                                        &StreamSafetySummary::invalid_signature_certificates,
                                        "a parsed PKCS#7 signature does not contain a signing certificate"},
    ObjectListRule<StreamSafetySummary>{"PDFA1B-SIGNATURE-SIGNER-COUNT-001", pdfa_parts_2_and_3,
                                        &StreamSafetySummary::invalid_signature_signer_counts,
                                        "a parsed PKCS#7 signature does not contain exactly one signer"},
};

// The hexadecimal string rows name a flag in both summaries, since such strings occur in objects
// and in content alike. Cross-reference data and indirect object headers are matters of file
// layout, so those rows leave content_flag null. Two rows share PDFA1B-XREF-EOL-001, and a file
// with both faults gets two failures with different messages.
constexpr std::array syntax_flag_table = {
    SyntaxFlagRule{"PDFA1B-HEX-STRING-LENGTH-001", all_pdfa, &StreamSafetySummary::has_odd_hex_string,
                   &ContentExecutionSummary::has_odd_hex_string,
                   "a hexadecimal string contains an odd number of non-whitespace characters"},
    SyntaxFlagRule{"PDFA1B-HEX-STRING-CHARACTERS-001", all_pdfa, &StreamSafetySummary::has_non_hex_character,
                   &ContentExecutionSummary::has_non_hex_character,
                   "a hexadecimal string contains a non-hexadecimal character"},
    SyntaxFlagRule{"PDFA1B-XREF-SUBSECTION-SPACING-001", pdfa_part_1,
                   &StreamSafetySummary::has_invalid_xref_subsection_spacing, nullptr,
                   "an xref subsection header does not separate its numbers with one SPACE character"},
    SyntaxFlagRule{"PDFA1B-XREF-EOL-001", all_pdfa, &StreamSafetySummary::has_invalid_xref_eol, nullptr,
                   "the xref keyword is not followed by exactly one EOL marker"},
    // The cross-reference table's own rule: data that cannot be used at all breaks it as surely
    // as a misplaced end-of-line marker does.
    SyntaxFlagRule{"PDFA1B-XREF-EOL-001", all_pdfa, &StreamSafetySummary::has_rebuilt_xref, nullptr,
                   "the cross-reference data cannot be used as written: the objects were found by scanning the file"},
    SyntaxFlagRule{"PDFA1B-INDIRECT-OBJECT-SYNTAX-001", all_pdfa,
                   &StreamSafetySummary::has_invalid_indirect_object_syntax, nullptr,
                   "an indirect object header or endobj keyword has invalid PDF/A-1 spacing"},
};

// Separate from filter_and_signature_table because validate_stream_safety evaluates it last, after
// the syntax flags and the unread objects. Merging the two tables would change the order of the
// failures.
constexpr std::array stream_framing_table = {
    ObjectListRule<StreamSafetySummary>{"PDFA1B-STREAM-LENGTH-001", all_pdfa, &StreamSafetySummary::invalid_lengths,
                                        "a stream /Length does not match its raw content length"},
    ObjectListRule<StreamSafetySummary>{"PDFA1B-STREAM-EOL-001", all_pdfa, &StreamSafetySummary::invalid_eol_markers,
                                        "a stream has invalid EOL markers around stream data"},
};

// Runs after the raw object table and uses the same rule ids for the limits, so an integer out of
// range in an object and another in content are reported separately under one id.
void validate_content_limits(report::ValidationProfile profile, const ContentExecutionSummary& content,
                             ValidationFailures& failures)
{
    for (const ContentListRule& rule : content_limit_table) {
        if (rule.profiles.contains(profile)) {
            aggregate_failures(content.*rule.findings, rule.rule_id, failures);
        }
    }
}

// One failure for reals too close to zero, wherever they were found: the raw objects' first
// object, else the first content finding's, and a check per finding of both.
void validate_real_minimum(const ObjectLimitsSummary& limits, const ContentExecutionSummary& content,
                           ValidationFailures& failures)
{
    // Both lists are the PDF/A-2 and PDF/A-3 ones, and no profile is checked here. The caller must
    // exclude PDF/A-1.
    const std::vector<PdfObjectId>& raw = limits.underflow_reals_pdfa_2;
    const report::FindingList& in_content = content.underflow_reals_pdfa_2;
    if (raw.empty() && in_content.empty()) {
        return;
    }
    // The early return above guarantees that in_content has a first entry when raw is empty, so
    // front() is valid on either branch. Unlike push_object_list, this names the first object even
    // when there are several findings. With raw entries for 7 0 and 9 0 and three content
    // findings, the failure names 7 0 and the two sizes added are 2 and 3.
    const std::optional<PdfObjectId> object_id =
        raw.empty() ? in_content.front().object_id : named_object(raw.front());
    failures.push_with_check_count(
        failure("PDFA1B-REAL-MINIMUM-001", "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum",
                object_id, FailureCategory::Conformance),
        content_support::saturating_add(raw.size(), in_content.size()));
}

// Builds one message that lists each offending stream with its keys, instead of the fixed text of
// a table row. No profile is checked, so the rule applies to whatever profile the caller
// validates.
void validate_external_streams(const StreamSafetySummary& streams, ValidationFailures& failures)
{
    const std::vector<stream_safety::StreamFailure>& entries = streams.external_stream_entries;
    if (entries.empty()) {
        return;
    }
    std::vector<std::string> parts;
    parts.reserve(entries.size());
    for (const stream_safety::StreamFailure& entry : entries) {
        // An entry for object 12, generation 0, with the keys F and FFilter gives "stream object
        // 12 0 contains F, FFilter". Several such parts are then joined with "; ".
        parts.push_back(fmt::format("stream object {} {} contains {}", entry.object_id.object_number,
                                    entry.object_id.generation, fmt::join(entry.keys, ", ")));
    }
    // With more than one stream the object stays empty, since the message already names each of
    // them.
    const std::optional<PdfObjectId> object_id =
        entries.size() == 1 ? std::optional<PdfObjectId>(entries.front().object_id) : std::nullopt;
    failures.push_with_check_count(failure("PDFA1B-STREAM-EXTERNAL-DATA-001", fmt::format("{}", fmt::join(parts, "; ")),
                                           object_id, FailureCategory::Conformance),
                                   entries.size());
}

void validate_inline_image_filter(const ContentExecutionSummary& content, ValidationFailures& failures)
{
    // The optional acts as the flag: a value means an offending filter was found, and its text
    // becomes the subject of the message. The profile is not tested here; validate_stream_safety
    // calls this for the later parts only.
    if (const std::optional<std::string>& context = content.inline_image_invalid_filter_context) {
        push_fact("PDFA1B-INLINE-IMAGE-FILTER-001",
                  fmt::format("{} declares a filter that PDF/A-2 and PDF/A-3 do not permit", *context), std::nullopt,
                  failures);
    }
}

// The reader's cross-reference type and the /Type XRef streams found are one rule.
void validate_xref_streams(const StreamSafetySummary& streams, ValidationFailures& failures)
{
    const std::size_t found = streams.xref_streams.size();
    // The reader's flag counts as one finding only when no stream was listed, so the same evidence
    // is not counted twice. No streams with the flag set gives 1, three streams with the flag set
    // gives 3, and no streams without the flag gives 0 and no failure.
    const std::size_t check_count = std::max<std::size_t>(found, streams.has_xref_stream ? 1 : 0);
    if (check_count == 0) {
        return;
    }
    // When the flag alone triggered the rule, found is 0 and there is no object to name.
    const std::optional<PdfObjectId> object_id =
        found == 1 ? std::optional<PdfObjectId>(streams.xref_streams.front()) : std::nullopt;
    failures.push_with_check_count(
        failure("PDFA1B-XREF-STREAM-001", "the document contains an xref stream", object_id,
                FailureCategory::Conformance),
        check_count);
}

void validate_syntax_flags(report::ValidationProfile profile, const StreamSafetySummary& streams,
                           const ContentExecutionSummary& content, ValidationFailures& failures)
{
    for (const SyntaxFlagRule& rule : syntax_flag_table) {
        // The null test must come first, because reading through a null pointer to member is
        // undefined behaviour. A fault seen by both the raw scan and the content walk still gives
        // one failure, as the two flags are combined before anything is pushed.
        const bool in_content = rule.content_flag != nullptr && content.*rule.content_flag;
        if (rule.profiles.contains(profile) && (streams.*rule.flag || in_content)) {
            push_fact(rule.rule_id, std::string(rule.message), std::nullopt, failures);
        }
    }
}

// Treats an ID that is present but empty like a missing one. Only the PDF/A-2 and PDF/A-3 branch
// of has_applicable_trailer_id asks for this.
bool non_empty(const std::optional<std::string>& id)
{
    return id && !id->empty();
}

}  // namespace

void validate_header(report::ValidationProfile profile, const HeaderSummary& header, ValidationFailures& failures)
{
    evaluate_flag_rules<HeaderSummary>(header_table, profile, header, failures);
}

// Takes both summaries because the limits apply to numbers, strings and names in objects as well
// as in content streams. Raw object failures come first, then those from content.
void validate_object_limits(report::ValidationProfile profile, const ObjectLimitsSummary& limits,
                            const ContentExecutionSummary& content, ValidationFailures& failures)
{
    evaluate_object_list_rules<ObjectLimitsSummary>(raw_object_limit_table, profile, limits, failures);
    validate_content_limits(profile, content, failures);
    // validate_real_minimum does not test the profile itself, so this guard is what keeps the rule
    // away from PDF/A-1.
    if (!is_part_1(profile)) {
        validate_real_minimum(limits, content, failures);
    }
    if (limits.too_many_indirect_objects) {
        push_fact("PDFA1B-INDIRECT-OBJECT-COUNT-001",
                  "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit", std::nullopt, failures);
    }
}

// Pushes in a fixed order: external data, filters and signatures, the part-specific check, syntax
// flags, unread objects, then stream framing. Moving a call changes the order of the reported
// failures, not which ones are found.
void validate_stream_safety(report::ValidationProfile profile, const StreamSafetySummary& streams,
                            const ContentExecutionSummary& content, ValidationFailures& failures)
{
    validate_external_streams(streams, failures);
    evaluate_object_list_rules<StreamSafetySummary>(filter_and_signature_table, profile, streams, failures);
    // Neither helper knows the profile, so the choice is made here: inline image filters are
    // judged for the later parts, while xref streams are a fault for PDF/A-1 only.
    if (!is_part_1(profile)) {
        validate_inline_image_filter(content, failures);
    } else {
        validate_xref_streams(streams, failures);
    }
    validate_syntax_flags(profile, streams, content, failures);
    // An object that could not be read is one the load left out: every check below the file
    // level would otherwise pass it unseen.
    push_object_list("PDFA1B-INDIRECT-OBJECT-SYNTAX-001", streams.unread_objects,
                     "an indirect object cannot be parsed as written", failures);
    evaluate_object_list_rules<StreamSafetySummary>(stream_framing_table, profile, streams, failures);
}

// PDF/A-1 asks only that an ID be present, so an empty one is enough. A linearized file is judged
// by its first-page trailer, any other by its last trailer or, failing that, by the ID the
// document model holds. The later parts need a non-empty ID from the scanned trailer and do not
// consult the document model.
bool has_applicable_trailer_id(report::ValidationProfile profile, const model::PdfDocument& document,
                               const HeaderSummary& header)
{
    if (is_part_1(profile)) {
        return header.is_linearized ? header.has_first_linearized_trailer_id
                                    : header.last_trailer_id.has_value() || document.trailer_id.has_value();
    }
    // For a linearized file whose first trailer has an empty ID, this yields false even if the
    // last trailer has a good one.
    return non_empty(header.is_linearized ? header.first_linearized_trailer_id : header.last_trailer_id);
}

// The comparison applies only to linearized PDF/A-1 files whose last trailer has an ID. Without
// that ID there is nothing to compare, and the result is false.
bool linearized_trailer_ids_differ(report::ValidationProfile profile, const HeaderSummary& header)
{
    if (!is_part_1(profile) || !header.is_linearized || !header.last_trailer_id) {
        return false;
    }
    // A missing first-page ID compares unequal to the present last one, so it counts as a
    // difference and not as a case to skip.
    return header.first_linearized_trailer_id != header.last_trailer_id;
}

void encryption_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (context.document.encrypted) {
        push_fact("PDFA1B-ENCRYPTION-001", "PDF/A-1b does not permit encryption", std::nullopt, failures);
    }
}

void header_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_header(context.profile, context.inspections.header, failures);
}

// Independent of the linearized comparison below: a linearized PDF/A-1 file with no first-page ID
// but an ID in its last trailer can break both rules.
void trailer_identifier_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (!has_applicable_trailer_id(context.profile, context.document, context.inspections.header)) {
        push_fact("PDFA1B-TRAILER-ID-001", "the applicable document trailer does not contain an ID entry",
                  std::nullopt, failures);
    }
}

void linearized_trailer_identifier_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (linearized_trailer_ids_differ(context.profile, context.inspections.header)) {
        push_fact("PDFA1B-LINEARIZED-TRAILER-ID-001",
                  "the first-page and last trailer ID values differ in a linearized PDF", std::nullopt, failures);
    }
}

// The failure names the object the trailer's reference points to, if there is one, which shows a
// maintainer of the PDF where the lookup ended.
void catalog_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (!context.document.catalog_present) {
        push_fact("PDFA1B-CATALOG-001", "document trailer does not resolve to a Catalog dictionary",
                  context.document.catalog_reference, failures);
    }
}

// Hands over the content summary along with the raw limits, because several limit rules draw on
// both.
void object_limit_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_object_limits(context.profile, context.inspections.object_limits, context.inspections.content,
                           failures);
}

void stream_safety_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_stream_safety(context.profile, context.inspections.stream_safety, context.inspections.content,
                           failures);
}

}  // namespace tessik::validation
