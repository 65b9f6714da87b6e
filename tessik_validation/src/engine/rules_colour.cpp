/*
 * Judges colour for the PDF/A profiles: the output intents and their ICC profiles, the ICCBased,
 * DeviceN and Separation findings, and the use of device colour. The three group functions at the
 * end take what they need from the rule context and pass it to the checks. Output intents are read
 * from the document, while the other two groups judge results that the ICC inspection has already
 * gathered. The output colour space is computed before any group runs and reaches the device
 * colour check through the context.
 */
#include <tessik/engine/rules_colour.hpp>

#include <tessik/report_text.hpp>
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using icc_based::IccBasedSummary;
using model::OutputIntentSummary;
using report::FailureCategory;

// Each of the three subtypes is accepted whichever PDF/A part is being checked.
constexpr std::array<std::string_view, 3> pdfa_output_intent_subtypes = {"GTS_PDFA1", "GTS_PDFA2", "GTS_PDFA3"};

// Intents whose destination profile is a stream that could be read.
bool has_profile_stream(const OutputIntentSummary& intent)
{
    return intent.is_dictionary_based && intent.dest_output_profile_is_stream;
}

// The subtype is optional, so its presence is tested before it is dereferenced; an intent without
// one does not count.
bool is_pdfa_output_intent(const OutputIntentSummary& intent)
{
    return has_profile_stream(intent) && intent.subtype &&
           std::ranges::find(pdfa_output_intent_subtypes, *intent.subtype) != pdfa_output_intent_subtypes.end();
}

// What is wrong with one intent's destination profile, if anything.
std::optional<std::string> output_profile_fault(report::ValidationProfile profile, const OutputIntentSummary& intent)
{
    // Without a header there is nothing to compare, which is itself a fault. The decode error is
    // the message if there is one, otherwise the fixed text about the short profile.
    if (!intent.dest_output_profile_header) {
        return intent.dest_output_profile_decode_error.value_or(
            "ICC output profile is shorter than the 20-byte header prefix required by this check");
    }
    const model::IccHeader& header = *intent.dest_output_profile_header;
    // Part 1 has its own test; every other profile that gets here is held to the part 2 test.
    const bool conforms = report::pdfa_part(profile) == 1 ? header.conforms_to_pdfa_1_output_intent()
                                                          : header.conforms_to_pdfa_2_output_intent();
    if (conforms) {
        return std::nullopt;
    }
    return fmt::format("ICC output profile has class {}, colour space {}, and version {}.{}",
                       report_text::quoted_form(header.device_class), report_text::quoted_form(header.color_space),
                       unsigned{header.version_major}, unsigned{header.version_minor});
}

// Gives "12 0: ..." for a profile that is object 12, generation 0, and "direct profile: ..." for
// one without an id.
std::string located_fault(const RuleFailure& fault)
{
    if (fault.object_id) {
        return fmt::format("{} {}: {}", fault.object_id->object_number, fault.object_id->generation, fault.description);
    }
    return fmt::format("direct profile: {}", fault.description);
}

// A device colour family and the output colour space it needs. A rule without a required
// space is satisfied by any output colour space.
struct DeviceColorSpaceRule {
    std::string_view rule_id;
    // Selects the field of the summary that tells where this colour family is used; an empty field
    // means the rule has nothing to judge.
    std::optional<std::string> IccBasedSummary::*context;
    std::optional<std::string_view> required_output_space;
    // Filled with the context and the output colour space in optional form; a message that
    // has no second placeholder leaves it out. Checked against them when compiled, so that no
    // formatting fails at run time.
    fmt::format_string<const std::string&, std::string> message;
};

// ICC colour space signatures are four characters long, so "RGB " keeps its trailing space; the
// comparison is exact and would fail without it. The gray rule names no space, and its message
// uses only the first of the two arguments.
constexpr std::array device_color_space_table = {
    DeviceColorSpaceRule{"PDFA1B-DEVICE-RGB-001", &IccBasedSummary::device_rgb_context, "RGB ",
                         "DeviceRGB is selected in {}, but the PDF/A-1 output colour space is {}"},
    DeviceColorSpaceRule{"PDFA1B-DEVICE-CMYK-001", &IccBasedSummary::device_cmyk_context, "CMYK",
                         "DeviceCMYK is selected in {}, but the PDF/A-1 output colour space is {}"},
    DeviceColorSpaceRule{"PDFA1B-DEVICE-GRAY-001", &IccBasedSummary::device_gray_context, std::nullopt,
                         "DeviceGray is selected in {}, but no PDF/A-1 output colour space is defined"},
};

// With the output space "CMYK", the CMYK and gray rules are satisfied and the RGB rule is not.
// With no output space none of the three is, gray included.
bool output_space_satisfies(const DeviceColorSpaceRule& rule, const std::optional<std::string>& output_color_space)
{
    if (!output_color_space) {
        return false;
    }
    return !rule.required_output_space || *output_color_space == *rule.required_output_space;
}

using profiles::all_pdfa;
using profiles::pdfa_part_1;
using profiles::pdfa_parts_2_and_3;

constexpr std::string_view direct_profile = "direct profile";
constexpr std::string_view direct_devicen = "direct DeviceN space";

// A rule id appears in two rows where part 1 and parts 2 and 3 read different lists. Every row
// whose profiles include the current one is evaluated, so the profile sets of such a pair must not
// overlap, or the rule would be judged twice. The nullptr says that a row has no second list to
// join to the first.
constexpr std::array color_space_table = {
    ListRule{"PDFA1B-ICCBASED-001", pdfa_part_1, findings<&IccBasedSummary::failures>, nullptr, direct_profile},
    ListRule{"PDFA1B-ICCBASED-001", pdfa_parts_2_and_3, findings<&IccBasedSummary::failures_pdfa2>, nullptr,
             direct_profile},
    ListRule{"PDFA1B-ICCBASED-COMPONENTS-001", all_pdfa, findings<&IccBasedSummary::component_failures>, nullptr,
             direct_profile},
    ListRule{"PDFA1B-DEVICEN-COMPONENTS-001", pdfa_part_1, findings<&IccBasedSummary::invalid_devicen_components>,
             nullptr, direct_devicen},
    ListRule{"PDFA1B-DEVICEN-COMPONENTS-001", pdfa_parts_2_and_3,
             findings<&IccBasedSummary::invalid_devicen_components_pdfa2>, nullptr, direct_devicen},
    ListRule{"PDFA1B-DEVICEN-COLORANTS-001", pdfa_parts_2_and_3,
             findings<&IccBasedSummary::invalid_devicen_colorants>, nullptr, direct_devicen},
    ListRule{"PDFA1B-SEPARATION-CONSISTENCY-001", pdfa_parts_2_and_3,
             findings<&IccBasedSummary::inconsistent_separations>},
};

}  // namespace

// The last matching intent decides: with an RGB intent followed by a CMYK one, the result is
// "CMYK". If that last intent has no readable header the result is empty, without falling back to
// an earlier one.
std::optional<std::string> pdfa_output_color_space(const model::PdfDocument& document)
{
    const OutputIntentSummary* last = nullptr;
    for (const OutputIntentSummary& intent : document.output_intents_summary.entries) {
        if (is_pdfa_output_intent(intent)) {
            last = &intent;
        }
    }
    if (!last || !last->dest_output_profile_header) {
        return std::nullopt;
    }
    return last->dest_output_profile_header->color_space;
}

// Checks every intent that has a profile stream, whatever its subtype, and gathers the faults into
// at most one failure.
void validate_output_intent_profiles(report::ValidationProfile profile, const model::PdfDocument& document,
                                     ValidationFailures& failures)
{
    std::vector<RuleFailure> faults;
    for (const OutputIntentSummary& intent : document.output_intents_summary.entries) {
        // An intent without a profile stream is passed over and is no fault here.
        if (!has_profile_stream(intent)) {
            continue;
        }
        if (std::optional<std::string> fault = output_profile_fault(profile, intent)) {
            faults.push_back(RuleFailure{intent.dest_output_profile_id, std::move(*fault)});
        }
    }
    if (faults.empty()) {
        return;
    }
    // Every faulty profile is named in the one message, so this failure counts one check.
    std::vector<std::string> parts;
    parts.reserve(faults.size());
    for (const RuleFailure& fault : faults) {
        parts.push_back(located_fault(fault));
    }
    // A single faulty profile can be given as the failure's object. With two or more, no one id
    // fits, and the ids appear only in the message.
    const std::optional<model::PdfObjectId> object_id =
        faults.size() == 1 ? faults.front().object_id : std::nullopt;
    failures.push(failure("PDFA1B-OUTPUTINTENT-001", fmt::format("{}", fmt::join(parts, "; ")), object_id,
                          FailureCategory::Conformance));
}

// Compares each indirect profile with the first one found and reports only the first difference.
// Ids 5 0, 5 0 and 9 0 give one failure naming 5 0 and 9 0. Intents without a profile id are
// skipped, so a lone indirect profile has nothing to differ from.
void validate_output_intent_identity(const model::PdfDocument& document, ValidationFailures& failures)
{
    std::optional<model::PdfObjectId> first;
    for (const OutputIntentSummary& intent : document.output_intents_summary.entries) {
        if (!intent.is_dictionary_based || !intent.dest_output_profile_id) {
            continue;
        }
        const model::PdfObjectId id = *intent.dest_output_profile_id;
        if (!first) {
            first = id;
        } else if (id != *first) {
            failures.push(failure("PDFA1B-OUTPUTINTENT-IDENTITY-001",
                                  fmt::format("output intents reference different indirect destination profiles: "
                                              "{} {} and {} {}",
                                              first->object_number, first->generation, id.object_number,
                                              id.generation),
                                  document.catalog_reference, FailureCategory::Conformance));
            return;
        }
    }
}

// The checks are independent: a faulty profile does not keep the identity check from running, and
// both may report.
void validate_output_intents(report::ValidationProfile profile, const model::PdfDocument& document,
                             ValidationFailures& failures)
{
    validate_output_intent_profiles(profile, document, failures);
    validate_output_intent_identity(document, failures);
    // The check on profile references below applies to parts 2 and 3 only.
    if (!report::is_pdfa_2_or_3(profile)) {
        return;
    }
    const auto& intents = document.output_intents_summary.entries;
    // An absent subtype compares unequal to the literal, so it needs no test of its own. However
    // many intents match, one failure is reported.
    const bool pdfx_profile_reference = std::ranges::any_of(intents, [](const OutputIntentSummary& intent) {
        return intent.subtype == "GTS_PDFX" && intent.dest_output_profile_ref_present;
    });
    if (pdfx_profile_reference) {
        failures.push(failure("PDFA1B-OUTPUTINTENT-PROFILE-REF-001",
                              "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
                              document.catalog_reference, FailureCategory::Conformance));
    }
}

// Gives at most one failure per colour family. If DeviceRGB and DeviceGray are both used and the
// output space is "CMYK", only the RGB rule fails; with no output space both do.
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const IccBasedSummary& icc_based, ValidationFailures& failures)
{
    for (const DeviceColorSpaceRule& rule : device_color_space_table) {
        const std::optional<std::string>& context = icc_based.*rule.context;
        // The context is tested first because the message below dereferences it.
        if (!context || output_space_satisfies(rule, output_color_space)) {
            continue;
        }
        // The failure carries no object id; the context text in the message is what tells where
        // the colour is used.
        failures.push(failure(rule.rule_id,
                              fmt::format(rule.message, *context, report_text::optional_form(output_color_space)),
                              std::nullopt, FailureCategory::Conformance));
    }
}

void output_intent_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_output_intents(context.profile, context.document, failures);
}

// The table covers all PDF/A parts, and the profile passed along selects the rows that apply.
void color_space_rules(const RuleContext& context, ValidationFailures& failures)
{
    evaluate_list_rules(color_space_table, context.inspections, context.profile, failures);
}

// Relies on the contexts that the IccBased stage stores in the summary, which is why this group
// comes after the gate for Content and carries the one for IccBased.
void device_color_space_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_device_color_spaces(context.output_color_space, context.inspections.icc_based, failures);
}

}  // namespace tessik::validation
