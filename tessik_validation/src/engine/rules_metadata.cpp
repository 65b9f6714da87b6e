/*
 * Judges a document's metadata: the catalog stream dictionary, the outcome of XMP parsing, the
 * packet and schema findings, the PDF/A identification and, for part 1, whether Info entries agree
 * with XMP. It works on facts already stored in the document, and tables hold the rule ids,
 * profiles and wording for most checks. The functions taking a RuleContext each test for absent
 * XMP where they need it, so none relies on another having run first. Failures point at the XMP
 * object, except those about Info entries, which point at the Info object.
 */
#include <tessik/engine/rules_metadata.hpp>

#include <tessik/metadata/dates.hpp>
#include <tessik/metadata/namespaces.hpp>
#include <tessik/report_text.hpp>
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>
#include <tessik/engine/validation_profile.hpp>

#include <fmt/format.h>

#include <array>
#include <set>
#include <vector>

namespace tessik::validation {
namespace {

using metadata::XmpMetadata;
using report::FailureCategory;
using report::ValidationProfile;
using profiles::all_pdfa;
using profiles::pdfa_parts_2_and_3;

// Gives every failure pushed through it the Metadata category. The message is taken by value so
// that a freshly formatted string can be moved along instead of copied.
void push_metadata_failure(ValidationFailures& failures, std::string_view rule_id, std::string message,
                           std::optional<model::PdfObjectId> object_id)
{
    failures.push(failure(rule_id, std::move(message), object_id, FailureCategory::Metadata));
}

// A rule over one flag of the XMP facts.
struct XmpFlagRule {
    std::string_view rule_id;
    ProfileSet profiles;
    // Returns true when the rule is broken, not when it holds, which is why the UTF-8 row negates
    // its flag. Lambdas without captures convert to this pointer type, so the table can be
    // constexpr.
    bool (*fails)(const XmpMetadata& xmp);
    std::string_view message;
};

constexpr std::array packet_rules = {
    XmpFlagRule{"PDFA1B-XMP-PACKET-BYTES-001", all_pdfa,
                [](const XmpMetadata& xmp) { return xmp.packet_header_has_bytes; },
                "the XMP packet header contains the forbidden bytes attribute"},
    XmpFlagRule{"PDFA1B-XMP-PACKET-ENCODING-001", all_pdfa,
                [](const XmpMetadata& xmp) { return xmp.packet_header_has_encoding; },
                "the XMP packet header contains the forbidden encoding attribute"},
    XmpFlagRule{"PDFA1B-XMP-ENCODING-001", pdfa_parts_2_and_3,
                [](const XmpMetadata& xmp) { return !xmp.actual_encoding_is_utf8; },
                "the XMP package must be encoded as UTF-8"},
};

// A rule over the property texts the schema checks found; the message lists them when it has a
// placeholder.
struct XmpSchemaRule {
    std::string_view rule_id;
    ProfileSet profiles;
    // Returns a reference, so checking a rule does not copy the set.
    const std::set<std::string>& (*entries)(const XmpMetadata& xmp);
    // An optional second set, null when the rule has none. It helps decide whether the rule fails,
    // but its entries are not added to the message.
    const std::set<std::string>& (*more_entries)(const XmpMetadata& xmp);
    // Filled with an excerpt of the entries, joined (checked when compiled).
    fmt::format_string<report_text::Excerpt> message;
};

// The four accessors are named functions with an explicit reference return type; a lambda without
// one would return the set by value and would not fit the pointer type in XmpSchemaRule.
const std::set<std::string>& invalid_predefined_properties(const XmpMetadata& xmp)
{
    return xmp.invalid_predefined_xmp_properties;
}
const std::set<std::string>& invalid_predefined_value_types(const XmpMetadata& xmp)
{
    return xmp.invalid_predefined_xmp_value_types;
}
const std::set<std::string>& undefined_extension_properties(const XmpMetadata& xmp)
{
    return xmp.undefined_extension_xmp_properties;
}
const std::set<std::string>& invalid_extension_value_types(const XmpMetadata& xmp)
{
    return xmp.invalid_extension_xmp_value_types;
}

// One finding can break two rules. Under parts 2 and 3, an undefined extension property fails
// PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001, which lists it, and also
// PDFA1B-XMP-PROPERTY-DEFINITION-001, whose message has no placeholder and lists nothing.
constexpr std::array schema_rules = {
    XmpSchemaRule{"PDFA1B-XMP-PREDEFINED-PROPERTY-001", all_pdfa, invalid_predefined_properties, nullptr,
                  "XMP uses undefined predefined-schema properties: {}"},
    XmpSchemaRule{"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001", all_pdfa, invalid_predefined_value_types, nullptr,
                  "XMP predefined-schema properties use incompatible value shapes: {}"},
    XmpSchemaRule{"PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001", all_pdfa, undefined_extension_properties, nullptr,
                  "XMP extension properties are absent from the current extension schemas: {}"},
    XmpSchemaRule{"PDFA1B-XMP-PROPERTY-DEFINITION-001", pdfa_parts_2_and_3, undefined_extension_properties,
                  invalid_predefined_properties,
                  "XMP contains a property not defined by a predefined or declared extension schema"},
    XmpSchemaRule{"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001", all_pdfa, invalid_extension_value_types, nullptr,
                  "XMP extension properties use incompatible declared value shapes: {}"},
};

// Indexed by the test number minus 1.
constexpr std::array<std::string_view, 19> extension_schema_rule_ids = {
    "PDFA1B-XMP-EXTENSION-FIELDS-001",
    "PDFA1B-XMP-EXTENSION-CONTAINER-001",
    "PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001",
    "PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001",
    "PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001",
    "PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001",
    "PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001",
    "PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001",
    "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
    "PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001",
    "PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001",
    "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001",
    "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001",
    "PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001",
    "PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001",
    "PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001",
    "PDFA1B-XMP-EXTENSION-FIELD-NAME-001",
    "PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001",
    "PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001",
};

// Runs parallel to extension_schema_rule_ids: the same index must describe the same test. The
// length is spelled out in both types, so an extra entry does not compile, but a dropped one does
// and leaves an empty text at the end.
constexpr std::array<std::string_view, 19> extension_schema_messages = {
    "an XMP extension-schema object contains a field not defined by PDF/A-1",
    "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag",
    "an extension schema definition has an invalid pdfaSchema:schema field",
    "an extension schema definition has an invalid pdfaSchema:namespaceURI field",
    "an extension schema definition has an invalid pdfaSchema:prefix field",
    "an extension schema definition has an invalid property sequence",
    "an extension schema definition has an invalid value-type sequence",
    "an extension-schema property has an invalid pdfaProperty:name field",
    "an extension-schema property has an invalid or undefined value type",
    "an extension-schema property has an invalid category",
    "an extension-schema property has an invalid description",
    "an extension-schema value type has an invalid pdfaType:type field",
    "an extension-schema value type has an invalid namespace URI",
    "an extension-schema value type has an invalid prefix field",
    "an extension-schema value type has an invalid description",
    "an extension-schema value type has an invalid field sequence",
    "an extension-schema field has an invalid name",
    "an extension-schema field has an invalid or undefined value type",
    "an extension-schema field has an invalid description",
};

// The identification-prefix tests of the PDF/A identification schema.
struct PrefixRule {
    // Matched against the numbers in identification_prefix_failed_tests, so it is a key and not a
    // position in the table.
    std::uint8_t test;
    std::string_view rule_id;
    ProfileSet profiles;
    std::string_view noun;
};

// Test 7 counts for parts 2 and 3 only; when it is recorded under part 1, no row matches and
// nothing is reported.
constexpr std::array prefix_rules = {
    PrefixRule{4, "PDFA1B-ID-PART-PREFIX-001", all_pdfa, "part"},
    PrefixRule{5, "PDFA1B-ID-CONFORMANCE-PREFIX-001", all_pdfa, "conformance"},
    PrefixRule{6, "PDFA1B-ID-AMD-PREFIX-001", all_pdfa, "amd"},
    PrefixRule{7, "PDFA1B-ID-CORR-PREFIX-001", pdfa_parts_2_and_3, "corr"},
};

// Expects the XMP of the same document that the context holds, because failures take their object
// id from context.document. Packet failures come first, then schema, extension-schema and prefix
// failures.
void validate_packet_and_schemas(const XmpMetadata& xmp, const RuleContext& context, ValidationFailures& failures)
{
    const std::optional<model::PdfObjectId> object_id = context.document.xmp_object;
    for (const XmpFlagRule& rule : packet_rules) {
        if (rule.profiles.contains(context.profile) && rule.fails(xmp)) {
            push_metadata_failure(failures, rule.rule_id, std::string(rule.message), object_id);
        }
    }
    for (const XmpSchemaRule& rule : schema_rules) {
        if (!rule.profiles.contains(context.profile)) {
            continue;
        }
        const std::set<std::string>& entries = rule.entries(xmp);
        // The rule fails when either set has entries. The null test must come before the call,
        // since most rows have no second accessor. With an empty first set and one entry in the
        // second, the rule still fails.
        if (entries.empty() && !(rule.more_entries && !rule.more_entries(xmp).empty())) {
            continue;
        }
        // A new builder is needed for each rule because finish() is called on it as an rvalue
        // below, which uses it up. Only the first set is listed.
        report_text::ExcerptBuilder listed(", ");
        for (const std::string& entry : entries) {
            listed.append(entry);
        }
        push_metadata_failure(failures, rule.rule_id, fmt::format(rule.message, std::move(listed).finish()), object_id);
    }
    for (const std::uint8_t test : xmp.extension_schema_failed_tests) {
        // Numbers outside 1 to 19 have no rule and add no failure. No profile is tested here,
        // unlike in the loops around it.
        if (const auto rule = extension_schema_rule(test)) {
            push_metadata_failure(failures, rule->first, std::string(rule->second), object_id);
        }
    }
    for (const std::uint8_t test : xmp.identification_prefix_failed_tests) {
        // The loop does not stop at a match, but test numbers are unique in the table, so each
        // recorded number gives at most one failure. Test 5 under any PDF/A profile yields the
        // message about the conformance property.
        for (const PrefixRule& rule : prefix_rules) {
            if (rule.test == test && rule.profiles.contains(context.profile)) {
                push_metadata_failure(
                    failures, rule.rule_id,
                    fmt::format("the PDF/A identification {} property uses a lexical prefix other than pdfaid",
                                rule.noun),
                    object_id);
            }
        }
    }
}

// The conformance check of one profile: its rule and its wording.
struct ConformanceCheck {
    std::string_view rule_id;
    // Placed after "expected exactly" in the message, hence wording such as "one B".
    std::string_view expected;
};

// Chooses only the rule id and the wording. Which values pass is decided by
// report::accepts_pdfa_conformance, so a new profile has to be handled in both places or the
// message will not fit the verdict. Level A profiles share the PDFA1A id, and profiles without a
// case of their own are told "one B".
ConformanceCheck conformance_check(ValidationProfile profile)
{
    switch (profile) {
    case ValidationProfile::PdfA1b:
        return {"PDFA1B-ID-CONFORMANCE-001", "one B"};
    case ValidationProfile::PdfA1a:
    case ValidationProfile::PdfA2a:
    case ValidationProfile::PdfA3a:
        return {"PDFA1A-ID-CONFORMANCE-001", "one A"};
    case ValidationProfile::PdfA2u:
    case ValidationProfile::PdfA3u:
        return {"PDFA1B-ID-CONFORMANCE-001", "one U"};
    default:
        return {"PDFA1B-ID-CONFORMANCE-001", "one B"};
    }
}

// An Info entry and the XMP property it must agree with.
struct InfoField {
    std::string_view key;
    // A list, because XMP can hold a property more than once; the comparison accepts exactly one
    // value. The const in the pointer type makes the access read-only.
    const std::vector<std::string> XmpMetadata::*values;
    std::string_view property_name;
    std::string_view rule_id;
};

// Title has to stay first: validate_info_consistency takes element 0 by itself, reports the author
// next and then goes through the rest.
constexpr std::array info_text_fields = {
    InfoField{"Title", &XmpMetadata::title_x_default, "dc:title['x-default']", "PDFA1B-INFO-TITLE-001"},
    InfoField{"Subject", &XmpMetadata::description_x_default, "dc:description['x-default']",
              "PDFA1B-INFO-SUBJECT-001"},
    InfoField{"Keywords", &XmpMetadata::keywords, "pdf:Keywords", "PDFA1B-INFO-KEYWORDS-001"},
    InfoField{"Creator", &XmpMetadata::creator_tools, "xmp:CreatorTool", "PDFA1B-INFO-CREATOR-001"},
    InfoField{"Producer", &XmpMetadata::producers, "pdf:Producer", "PDFA1B-INFO-PRODUCER-001"},
};

// The dates, with the local name of their XMP property: a value the value-type check already
// refused as a date is not compared again.
struct InfoDateField {
    InfoField field;
    // The XMP name, not the Info key: "CreateDate" goes with the Info entry "CreationDate".
    // recorded_as_invalid_date builds its lookup text from it.
    std::string_view local_name;
};

constexpr std::array info_date_fields = {
    InfoDateField{{"CreationDate", &XmpMetadata::create_dates, "xmp:CreateDate", "PDFA1B-INFO-CREATIONDATE-001"},
                  "CreateDate"},
    InfoDateField{{"ModDate", &XmpMetadata::modify_dates, "xmp:ModifyDate", "PDFA1B-INFO-MODDATE-001"},
                  "ModifyDate"},
};

using ValuesMatch = bool (*)(std::string_view info_value, std::string_view xmp_value);

// An exact comparison: a difference in case or a trailing space is enough to fail.
bool texts_equal(std::string_view info_value, std::string_view xmp_value)
{
    return info_value == xmp_value;
}

// Info and XMP write dates in different formats, so the same moment differs as text and cannot go
// through texts_equal.
bool dates_match(std::string_view info_value, std::string_view xmp_value)
{
    return metadata::dates_equivalent(info_value, xmp_value);
}

// Checks one Info entry against its XMP values, with the caller choosing how two values are
// compared. An entry absent from Info passes, whatever XMP says.
void compare_field(const model::PdfDocument& document, const InfoField& field, std::span<const std::string> xmp_values,
                   ValuesMatch matches, ValidationFailures& failures)
{
    const auto info = document.info.values.find(std::string(field.key));
    if (info == document.info.values.end()) {
        return;
    }
    // The size test comes first because front() on an empty span is undefined. It also refuses
    // duplicates: Info Title "A" against XMP values "A" and "A" fails, although both are equal to
    // it.
    if (xmp_values.size() == 1 && matches(info->second, xmp_values.front())) {
        return;
    }
    push_metadata_failure(failures, field.rule_id,
                          fmt::format("Info {} {} is not equivalent to {} {}", field.key,
                                      report_text::quoted_excerpt(info->second), field.property_name,
                                      report_text::list_form(xmp_values)),
                          document.info_object);
}

// Kept apart from compare_field because the author also depends on how many dc:creator containers
// there are. One matching creator with a container count of 2 still fails, and so does an Info
// Author in a document without XMP.
void compare_author(const model::PdfDocument& document, ValidationFailures& failures)
{
    const auto author = document.info.values.find("Author");
    if (author == document.info.values.end()) {
        return;
    }
    const std::optional<XmpMetadata>& xmp = document.xmp;
    if (xmp && xmp->creator_container_count == 1 && xmp->creators.size() == 1 &&
        xmp->creators.front() == author->second) {
        return;
    }
    // Passing nullopt when there is no XMP keeps that case distinct from XMP with an empty creator
    // list.
    push_metadata_failure(failures, "PDFA1B-INFO-AUTHOR-001",
                          fmt::format("Info Author {} does not equal the sole dc:creator entry {}",
                                      report_text::quoted_excerpt(author->second),
                                      report_text::optional_list_form(xmp ? std::optional(xmp->creators) : std::nullopt)),
                          document.info_object);
}

bool recorded_as_invalid_date(const XmpMetadata& xmp, std::string_view local_name)
{
    // In the format string, doubled braces stand for literal ones, so the result is the namespace
    // in braces, then the local name and " (date)". The lookup needs this exact text, so it must
    // change together with the code that fills the set.
    return xmp.invalid_predefined_xmp_value_types.contains(
        fmt::format("{{{}}}{} (date)", metadata::xmp_basic_namespace, local_name));
}

// The span points into the document's own vector, so it must not outlive the document or a change
// to that vector. An empty result can mean either no XMP or no values.
std::span<const std::string> xmp_values_of(const model::PdfDocument& document, const InfoField& field)
{
    if (!document.xmp) {
        return {};
    }
    return (*document.xmp).*field.values;
}

}  // namespace

// Returns nullopt when the declaration is accepted and leaves pushing the failure to the caller.
// An unset optional and an empty span both fail, but with different messages: the first says there
// is no declaration, the second shows the empty list.
std::optional<report::ValidationFailure> require_single_declared_value(
    std::optional<std::span<const std::string>> values, const std::function<bool(std::string_view)>& accepts,
    const DeclarationCheck& check, std::optional<model::PdfObjectId> object_id)
{
    if (!values) {
        return failure(check.rule_id, fmt::format("XMP has no {} declaration", check.declaration_name), object_id,
                       FailureCategory::Metadata);
    }
    // Two values fail even when both would be accepted, because the declaration has to be single.
    if (values->size() == 1 && accepts(values->front())) {
        return std::nullopt;
    }
    return failure(check.rule_id,
                   fmt::format("XMP declares {} values {}, expected exactly {}", check.noun,
                               report_text::list_form(*values), check.expected),
                   object_id, FailureCategory::Metadata);
}

std::optional<std::pair<std::string_view, std::string_view>> extension_schema_rule(std::uint8_t test)
{
    // Test 1 maps to index 0 and test 19 to index 18; 0 and 20 give nullopt. Without the lower
    // bound, test 0 would turn into a huge index.
    if (test < 1 || test > extension_schema_rule_ids.size()) {
        return std::nullopt;
    }
    return std::pair{extension_schema_rule_ids[test - 1], extension_schema_messages[test - 1]};
}

// Compares title, author, the other text fields and then the dates, and failures follow that
// order. Text fields and author are checked even without XMP, so an Info entry then fails for lack
// of a counterpart.
void validate_info_consistency(const model::PdfDocument& document, ValidationFailures& failures)
{
    compare_field(document, info_text_fields[0], xmp_values_of(document, info_text_fields[0]), texts_equal, failures);
    compare_author(document, failures);
    for (const InfoField& field : std::span(info_text_fields).subspan(1)) {
        compare_field(document, field, xmp_values_of(document, field), texts_equal, failures);
    }
    // Dates are compared only when XMP exists, and the loop below dereferences it.
    if (!document.xmp) {
        return;
    }
    for (const InfoDateField& date : info_date_fields) {
        const std::span<const std::string> values = xmp_values_of(document, date.field);
        // Dates are treated more leniently than texts: an Info ModDate with no xmp:ModifyDate is
        // passed over, while an Info Title with no dc:title fails. Two or more date values still
        // reach compare_field and fail there.
        if (values.empty() || recorded_as_invalid_date(*document.xmp, date.local_name)) {
            continue;
        }
        compare_field(document, date.field, values, dates_match, failures);
    }
}

void metadata_stream_structure_rules(const RuleContext& context, ValidationFailures& failures)
{
    const model::CatalogMetadataStream& stream = context.document.catalog_metadata;
    // One failure covers all four conditions, so a stream with both a wrong type and a wrong
    // subtype is reported once.
    if (!(stream.present && stream.is_stream && stream.type_is_metadata && stream.subtype_is_xml)) {
        push_metadata_failure(failures, "PDFA1B-METADATA-STRUCTURE-001",
                              "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
                              context.document.xmp_object);
    }
}

void metadata_stream_filter_rules(const RuleContext& context, ValidationFailures& failures)
{
    const model::CatalogMetadataStream& stream = context.document.catalog_metadata;
    // Metadata that is not a stream is left to metadata_stream_structure_rules.
    if (stream.is_stream && stream.has_filter) {
        push_metadata_failure(failures, "PDFA1B-METADATA-FILTER-001",
                              "the catalog metadata stream dictionary contains a Filter key",
                              context.document.xmp_object);
    }
}

void xmp_parse_error_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (const std::optional<std::string>& error = context.document.xmp_parse_error) {
        push_metadata_failure(failures, "PDFA1B-XMP-001", fmt::format("XMP metadata cannot be parsed: {}", *error),
                              context.document.xmp_object);
    }
}

void xmp_packet_and_schema_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (context.document.xmp) {
        validate_packet_and_schemas(*context.document.xmp, context, failures);
    }
}

void pdfa_identification_schema_rules(const RuleContext& context, ValidationFailures& failures)
{
    // Absent XMP and XMP without the schema give the same failure.
    const std::optional<XmpMetadata>& xmp = context.document.xmp;
    if (!xmp || !xmp->pdfa_identification_present) {
        push_metadata_failure(failures, "PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema",
                              context.document.xmp_object);
    }
}

void pdfa_identification_value_rules(const RuleContext& context, ValidationFailures& failures)
{
    const std::optional<XmpMetadata>& xmp = context.document.xmp;
    const std::optional<std::uint8_t> part = report::pdfa_part(context.profile);
    // A missing identification schema is already reported by pdfa_identification_schema_rules, so
    // stopping here avoids further failures for the same cause. A profile without a PDF/A part has
    // no value to compare with.
    if (!xmp || !xmp->pdfa_identification_present || !part) {
        return;
    }
    const std::optional<model::PdfObjectId> object_id = context.document.xmp_object;
    // For part 2 this makes the message end in "expected exactly one value 2".
    const std::string expected_part = fmt::format("one value {}", *part);
    const auto part_accepted = [&](std::string_view value) { return metadata::xmp_integer_value(value) == *part; };
    if (auto missed = require_single_declared_value(
            std::span<const std::string>(xmp->pdfa_parts), part_accepted,
            DeclarationCheck{"PDFA1B-ID-PART-001", "PDF/A part", "pdfaid:part", expected_part}, object_id)) {
        failures.push(std::move(*missed));
    }
    // Reached even when the part was refused, so one document can fail both checks.
    const ConformanceCheck conformance = conformance_check(context.profile);
    const auto conformance_accepted = [&](std::string_view value) {
        return report::accepts_pdfa_conformance(context.profile, value);
    };
    if (auto missed = require_single_declared_value(
            std::span<const std::string>(xmp->pdfa_conformances), conformance_accepted,
            DeclarationCheck{conformance.rule_id, "PDF/A conformance", "pdfaid:conformance", conformance.expected},
            object_id)) {
        failures.push(std::move(*missed));
    }
}

void info_consistency_rules(const RuleContext& context, ValidationFailures& failures)
{
    // pdfa_part returns an optional, and an empty one does not equal 1, so profiles outside PDF/A
    // are skipped along with parts 2 and 3.
    if (report::pdfa_part(context.profile) == 1) {
        validate_info_consistency(context.document, failures);
    }
}

}  // namespace tessik::validation
