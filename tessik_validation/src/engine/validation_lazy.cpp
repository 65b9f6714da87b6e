/*
 * Answers whether a document complies, without building the full report. The bytes are prepared,
 * the profile is settled, and a preflight over header, trailer and XMP facts can give a negative
 * answer at once. Otherwise the inspection runs in stages, and a callback judges what has been
 * gathered after selected stages, reporting whether a failure has turned up. A last evaluation
 * covers runs in which the complete stage was not judged. The work ledger and the nesting record
 * are passed through all of this, and errors stay separate from a negative answer.
 */
#include <tessik/engine/validation_lazy.hpp>

#include <tessik/metadata/dates.hpp>
#include <tessik/content/content_limits.hpp>
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/model_plan.hpp>
#include <tessik/intake/validation_preparation.hpp>
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/rule_rows.hpp>
#include <tessik/engine/rules_file_structure.hpp>
#include <tessik/engine/validation_nested.hpp>
#include <tessik/findings.hpp>
#include <tessik/pdf/spare_buffers.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include <utility>

namespace tessik::validation {
namespace {

using model::InspectionStage;
using report::ValidationProfile;

// The facts the preflight reads.
struct PreflightFacts {
    // Both references are borrowed, so the facts must not outlive the document and header they
    // were built from.
    const model::PdfDocument& document;
    const syntax::HeaderSummary& header;
    ValidationProfile profile;

    const metadata::XmpMetadata& xmp() const { return *document.xmp; }  // only once has_xmp holds
};

using PreflightTest = bool (*)(const PreflightFacts& facts);

// The one value of `values` read as an integer equal to `expected`.
bool single_integer_equals(const std::vector<std::string>& values, std::int32_t expected)
{
    // A repeated value fails even when each copy is right: "1" and "1" is two values, not one.
    return values.size() == 1 && metadata::xmp_integer_value(values.front()) == expected;
}

// The order matters: the second and the last test dereference the XMP record, which only the first
// proves present. The unary plus turns each lambda into a plain function pointer, so that the
// array has a single element type.
constexpr std::array pdfua_preflight = {
    +[](const PreflightFacts& f) {
        return f.document.xmp && f.xmp().pdfua_identification_present && single_integer_equals(f.xmp().pdfua_parts, 1);
    },
    +[](const PreflightFacts& f) {
        // Tests 3 to 5 are the only identification-prefix tests of the pdfuaid schema.
        const std::set<std::uint8_t>& failed = f.xmp().pdfua_identification_prefix_failed_tests;
        // Failed tests {2, 6} pass here, while {4} does not.
        return std::ranges::none_of(failed, [](std::uint8_t test) { return test >= 3 && test <= 5; });
    },
    +[](const PreflightFacts& f) {
        // Encryption alone is no failure for PDF/UA-1 as long as accessibility extraction is
        // permitted; the PDF/A list refuses any encrypted document.
        return f.header.has_valid_pdfa23_header &&
               (!f.document.encrypted || f.document.permits_accessibility_extraction());
    },
    +[](const PreflightFacts& f) { return f.document.catalog_metadata.is_valid(); },
    +[](const PreflightFacts& f) { return f.xmp().dc_title_present; },
};

// The corr prefix test, which PDF/A-1 does not require.
constexpr std::uint8_t corr_prefix_test = 7;

// Used for every profile other than PDF/UA-1. The fourth test proves that the XMP record exists,
// and the five after it dereference that record, so none of them may move ahead of it.
constexpr std::array pdfa_preflight = {
    +[](const PreflightFacts& f) {
        // Runs the header rule itself into a throwaway list, so the preflight does not keep a
        // second copy of its conditions.
        ValidationFailures failures;
        validate_header(f.profile, f.header, failures);
        return failures.is_empty();
    },
    +[](const PreflightFacts& f) {
        return has_applicable_trailer_id(f.profile, f.document, f.header) &&
               !linearized_trailer_ids_differ(f.profile, f.header);
    },
    +[](const PreflightFacts& f) { return !f.document.encrypted && f.document.catalog_present; },
    +[](const PreflightFacts& f) {
        return f.document.catalog_metadata.is_valid() && !f.document.catalog_metadata.has_filter &&
               !f.document.xmp_parse_error && f.document.xmp.has_value();
    },
    +[](const PreflightFacts& f) {
        const metadata::XmpMetadata& xmp = f.xmp();
        // The UTF-8 condition binds only PDF/A-2 and PDF/A-3; for PDF/A-1 the last operand is true
        // whatever the encoding.
        return !xmp.packet_header_has_bytes && !xmp.packet_header_has_encoding && xmp.pdfa_identification_present &&
               (!report::is_pdfa_2_or_3(f.profile) || xmp.actual_encoding_is_utf8);
    },
    +[](const PreflightFacts& f) {
        const metadata::XmpMetadata& xmp = f.xmp();
        // A single entry in one of these five lists is enough to fail.
        return xmp.invalid_predefined_xmp_properties.empty() && xmp.invalid_predefined_xmp_value_types.empty() &&
               xmp.undefined_extension_xmp_properties.empty() && xmp.invalid_extension_xmp_value_types.empty() &&
               xmp.extension_schema_failed_tests.empty();
    },
    +[](const PreflightFacts& f) {
        const bool pdfa_1 = !report::is_pdfa_2_or_3(f.profile);
        // For PDF/A-1 the failed set {7} passes but {2, 7} does not; for PDF/A-2 and PDF/A-3 only
        // an empty set passes.
        return std::ranges::all_of(f.xmp().identification_prefix_failed_tests,
                                   [pdfa_1](std::uint8_t test) { return pdfa_1 && test == corr_prefix_test; });
    },
    +[](const PreflightFacts& f) {
        // The part is dereferenced unchecked, which relies on this list being run for PDF/A
        // profiles only.
        return single_integer_equals(f.xmp().pdfa_parts, static_cast<std::int32_t>(*report::pdfa_part(f.profile)));
    },
    +[](const PreflightFacts& f) {
        const std::vector<std::string>& conformances = f.xmp().pdfa_conformances;
        // The size is tested first, so front() is never called on an empty list, and two
        // declarations fail even if both are acceptable.
        return conformances.size() == 1 && report::accepts_pdfa_conformance(f.profile, conformances.front());
    },
};

// Stages after which the rules are evaluated for PDF/UA-1; after other stages no rules are run.
// Complete belongs to both sets, which is what lets finish() skip its own evaluation.
constexpr StageSet pdfua_stages = {InspectionStage::DocumentFeatures, InspectionStage::Content,
                                   InspectionStage::Annotations,      InspectionStage::Actions,
                                   InspectionStage::Forms,            InspectionStage::Complete};
constexpr StageSet pdfa_stages = {InspectionStage::Content,          InspectionStage::IccBased,
                                  InspectionStage::XObjects,         InspectionStage::Graphics,
                                  InspectionStage::Annotations,      InspectionStage::Actions,
                                  InspectionStage::Forms,            InspectionStage::DocumentFeaturesComplete,
                                  InspectionStage::StreamSafety,     InspectionStage::UnicodeNames,
                                  InspectionStage::Complete};

// An error stays an error here: a document that could not be judged must not come out as false,
// which means judged and not compliant.
ValidationResult<bool> answer(ValidationResult<ComplianceResult> result)
{
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return result->is_compliant;
}

ValidationError pdf_error(PdfError error)
{
    return ValidationError(std::move(error));
}

}  // namespace

// True settles the answer as not compliant. False settles nothing: the staged inspection must
// still run.
bool has_preflight_failure(const model::PdfDocument& document, const syntax::HeaderSummary& header,
                           report::ValidationProfile profile)
{
    const PreflightFacts facts{document, header, profile};
    const auto passes = [&facts](PreflightTest test) { return test(facts); };
    // The tests run in order and stop at the first failure; later tests may rely on earlier
    // ones (the XMP record exists once the first PDF/UA-1 or the fourth PDF/A test passed).
    if (profile == ValidationProfile::PdfUa1) {
        return !std::ranges::all_of(pdfua_preflight, passes);
    }
    return !std::ranges::all_of(pdfa_preflight, passes);
}

StageSet lazy_evaluation_stages(report::ValidationProfile profile)
{
    return profile == ValidationProfile::PdfUa1 ? pdfua_stages : pdfa_stages;
}

// Returns whether a failure has been found. For a stage outside the profile's set no rules are run
// and the last answer is repeated.
bool LazyStageCheck::after_stage(model::InspectionStage stage, const model::PdfDocument& document,
                                 const model::InspectionSummary& inspections)
{
    if (!lazy_evaluation_stages(profile_).contains(stage)) {
        return stopped_;
    }
    // Lazy mode is enough because only the presence of a failure matters here, not the list. The
    // stage is passed along so that the evaluation knows how far the inspection has come.
    stopped_ = !collect_validation_failures(document, inspections, profile_, ValidationMode::Lazy, stage).is_empty();
    // Remembered so that finish() does not evaluate the complete document a second time.
    judged_complete_ = stage == InspectionStage::Complete;
    return stopped_;
}

// Call once, after the inspection has returned. It evaluates only if no failure was found and the
// Complete stage was not judged; passing no stage matches how the full report collects its
// failures.
void LazyStageCheck::finish(const model::PdfDocument& document, const model::InspectionSummary& inspections)
{
    if (stopped_ || judged_complete_) {
        return;
    }
    stopped_ = !collect_validation_failures(document, inspections, profile_, ValidationMode::Lazy, std::nullopt)
                    .is_empty();
}

ValidationResult<ComplianceResult> validate_bytes_lazy(pdf::InputBytes bytes,
                                                       std::optional<report::ValidationProfile> profile,
                                                       const limits::SafetyLimits& limits)
{
    // One ledger serves the whole call, so the limits cover all of its work together.
    work_ledger::WorkLedger work(limits);
    return validate_bytes_lazy(std::move(bytes), profile, work);
}

ValidationResult<ComplianceResult> validate_bytes_lazy(pdf::InputBytes bytes,
                                                       std::optional<report::ValidationProfile> profile,
                                                       work_ledger::WorkLedger& work)
{
    // Starts a fresh nesting record for an outermost document; a caller that already has one uses
    // the overload that takes it.
    NestedValidations outermost;
    return validate_bytes_lazy(std::move(bytes), profile, work, outermost);
}

namespace {

ValidationResult<ComplianceResult> validate_lazy_metered(const pdf::InputBytes& bytes,
                                                         std::optional<report::ValidationProfile> profile,
                                                         work_ledger::WorkLedger& work, NestedValidations& nesting)
{
    const limits::SafetyLimits& limits = work.limits();
    // The report's own preparation, font counts included: whatever stops it (a limit that a font's
    // descriptor breaks, say) stops the check before the profile is chosen, as it stops the report.
    auto preparation = model::PdfDocument::prepare_for_validation(bytes, work);
    if (!preparation) {
        return std::unexpected(pdf_error(std::move(preparation.error())));
    }
    // For PDF/UA-1 this also refuses a document whose encrypted content is unavailable, or one
    // that refers to an object that could not be read. Both come back as errors, not as a negative
    // answer.
    const auto applied = applied_profile(profile, *preparation);
    if (!applied) {
        return std::unexpected(applied.error());
    }
    // The preparation is moved into the result, so from here on it is reached only through
    // `prepared`.
    auto prepared = model::with_syntax(std::move(*preparation), bytes.view(), limits);
    if (!prepared) {
        return std::unexpected(pdf_error(std::move(prepared.error())));
    }
    // The cheap way out: one failed preflight test settles the answer, and the staged inspection
    // is skipped.
    if (has_preflight_failure(prepared->preparation.normalized, prepared->syntax.header, *applied)) {
        // A decode limit the content breaks still wins over the answer.
        if (auto checked = content_limits::check_content_limits(prepared->preparation, work); !checked) {
            return std::unexpected(pdf_error(std::move(checked.error())));
        }
        return ComplianceResult{.is_compliant = false, .profile = *applied};
    }

    // The callback below holds this object by reference, so it must live until the inspection
    // returns. It also carries the verdict out of the inspection, whose own result holds only the
    // document and the summaries.
    LazyStageCheck check(*applied);
    const model::AfterStage after_stage = [&check](InspectionStage stage, const model::PdfDocument& document,
                                                   const model::InspectionSummary& inspections) -> PdfResult<bool> {
        return check.after_stage(stage, document, inspections);
    };
    NestedFileChecker embedded_files(nesting, work);
    model::InspectionPlan plan = model::InspectionPlan::for_profile(*applied);
    // Preparation and syntax are both moved out of `prepared` here, so neither may be read
    // afterwards.
    auto inspected = model::into_inspections_with_syntax_staged(std::move(prepared->preparation), bytes.view(), work,
                                                                std::move(prepared->syntax), plan, embedded_files,
                                                                after_stage);
    if (!inspected) {
        return std::unexpected(pdf_error(std::move(inspected.error())));
    }
    // Must come before the verdict is read: without it, a run whose Complete stage was not judged
    // could pass as compliant with rules still unevaluated.
    check.finish(inspected->document, inspected->inspections);
    return ComplianceResult{.is_compliant = !check.stopped(), .profile = *applied};
}

}  // namespace

// The path shared by all lazy entry points. `bytes` is held by value here and lent to the inner
// function by reference, so it lives until the answer is ready. The memo and the charged findings
// are set up before the metered run and released after it. The run finishes first, and then its
// result is passed on together with the ledger, so an exhausted meter can take precedence.
ValidationResult<ComplianceResult> validate_bytes_lazy(pdf::InputBytes bytes,
                                                       std::optional<report::ValidationProfile> profile,
                                                       work_ledger::WorkLedger& work,
                                                       NestedValidations& nesting)
{
    work_ledger::DocumentMemo memo(work);
    const findings::ChargedFindings charged_findings(work.read_meter().get());
    return work_ledger::unless_meter_exhausted(work, validate_lazy_metered(bytes, profile, work, nesting));
}

// Reading comes first, so a file that cannot be opened or is over the size limit returns its error
// before any parsing.
ValidationResult<ComplianceResult> validate_pdf_lazy(const std::filesystem::path& path,
                                                     const ValidationOptions& options)
{
    auto bytes = read_file(path, options.limits);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return validate_bytes_lazy(pdf::spare_buffers::shared_string(std::move(*bytes)), options.profile,
                               options.limits);
}

ValidationResult<bool> is_pdf_compliant(const std::filesystem::path& path, const ValidationOptions& options)
{
    return answer(validate_pdf_lazy(path, options));
}

ValidationResult<bool> is_pdf_compliant_bytes(pdf::InputBytes bytes, const ValidationOptions& options)
{
    return answer(validate_bytes_lazy(std::move(bytes), options.profile, options.limits));
}

// The view owns nothing, so the caller must keep the bytes valid until the call returns.
ValidationResult<bool> is_pdf_compliant_bytes(std::string_view bytes, const ValidationOptions& options)
{
    return is_pdf_compliant_bytes(pdf::InputBytes::lent(bytes), options);
}

}  // namespace tessik::validation
