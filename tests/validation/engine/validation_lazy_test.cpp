/*
 * Tests the quick yes-or-no side of validation at three levels: the preflight predicate over
 * hand-built facts, the stage check that can end the inspection pipeline early, and the entry
 * points that take PDF bytes or a path. The lower two levels start from a document and header that
 * pass, then plant a change and look at which profiles fail or at which stage the check stops. A
 * stage check is fed stages in pipeline order, then finished, and only then asked whether it
 * stopped. The upper levels build small PDFs in memory, and the last test uses the full report as
 * the reference for the quick answer.
 */
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/model_plan.hpp>
#include <tessik/intake/validation_preparation.hpp>
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/engine/validation_nested.hpp>

#include "pdf_builder.hpp"
#include "temporary_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessik::validation {
namespace {

using model::InspectionStage;
using model::InspectionSummary;
using model::PdfDocument;
using report::ValidationProfile;
using syntax::HeaderSummary;
using test::PdfBuilder;
using enum ValidationProfile;

// PDF/UA-1 is left out because its facts differ: it has its own identification fields and its own
// table of cases further down.
constexpr std::array<ValidationProfile, 8> pdfa_profiles = {PdfA1b, PdfA1a, PdfA2b, PdfA2a,
                                                            PdfA2u, PdfA3b, PdfA3a, PdfA3u};

// Precondition: `profile` is a PDF/A profile. The optional is dereferenced without a check, so
// PdfUa1, which has no PDF/A conformance level, must not be passed; sound_document branches on it
// first.
std::string conformance_letter(ValidationProfile profile)
{
    // The parentheses select the count-and-character constructor, giving "B" for PdfA2b. Braces
    // would build a two-character string out of the 1 and the letter.
    return std::string(1, static_cast<char>(*report::pdfa_conformance(profile)));
}

// Header facts of a well-formed file whose last trailer has an identifier.
HeaderSummary sound_header()
{
    HeaderSummary header;
    header.has_valid_header = true;
    header.has_valid_pdfa23_header = true;
    header.has_binary_comment = true;
    // The same text as both halves of the trailer identifier in sound_document, so the header
    // facts and the document facts agree until a case changes one of them.
    header.last_trailer_id = "0123456789abcdef";
    return header;
}

// A document whose catalog, metadata stream and XMP identification suit `profile`.
PdfDocument sound_document(ValidationProfile profile)
{
    PdfDocument document;
    document.version = "1.7";
    document.catalog_present = true;
    document.catalog_reference = PdfObjectId{1, 0};
    document.trailer_id = std::vector<std::string>{"0123456789abcdef", "0123456789abcdef"};
    // `has_filter` matters only to some callers: the PDF/A cases expect a filtered metadata stream
    // to fail, while the PDF/UA cases expect it to pass.
    document.catalog_metadata = {.present = true, .is_stream = true, .type_is_metadata = true,
                                 .subtype_is_xml = true, .has_filter = false};
    metadata::XmpMetadata xmp;
    xmp.actual_encoding_is_utf8 = true;
    xmp.dc_title_present = true;
    // Just one of the two identifications is filled in, so a document made for PdfUa1 declares no
    // PDF/A part and the other way round. A sound document is therefore sound only for the profile
    // it was made for.
    if (profile == PdfUa1) {
        xmp.pdfua_identification_present = true;
        xmp.pdfua_parts = {"1"};
    } else {
        xmp.pdfa_identification_present = true;
        // For PdfA2b this gives the part "2" and, on the next line, the conformance "B". Both are
        // lists because a packet can repeat a property, and the cases below rely on that to
        // declare a value twice.
        xmp.pdfa_parts = {std::to_string(*report::pdfa_part(profile))};
        xmp.pdfa_conformances = {conformance_letter(profile)};
    }
    document.xmp = std::move(xmp);
    return document;
}

using Change = std::function<void(PdfDocument&, HeaderSummary&)>;

// One deviation from a sound document. `fails_for` is the complete expectation: a tested profile
// that is not in the set has to pass, so an empty set means the change is harmless.
struct PreflightCase {
    std::string name;
    Change change;
    EnumSet<ValidationProfile> fails_for;
};

constexpr EnumSet<ValidationProfile> every_pdfa{PdfA1b, PdfA1a, PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u};
// For facts that the part 1 profiles let through, such as a packet that is not UTF-8 or an empty
// last trailer identifier.
constexpr EnumSet<ValidationProfile> parts_2_and_3{PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u};

// Runs each case against each given profile and checks both directions, so a rule that has become
// too strict is caught as well as one that no longer fires.
void expect_preflight(const std::vector<PreflightCase>& cases, std::span<const ValidationProfile> profiles)
{
    for (const PreflightCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (ValidationProfile profile : profiles) {
            SCOPED_TRACE(std::string(report::as_str(profile)));
            // Built anew inside the inner loop: the identification depends on the profile, and a
            // change applied for one profile must not leak into the next.
            PdfDocument document = sound_document(profile);
            HeaderSummary header = sound_header();
            // The change comes after the sound values are set, so it overrides them and is the
            // only difference from a passing document.
            c.change(document, header);
            EXPECT_EQ(has_preflight_failure(document, header, profile), c.fails_for.contains(profile));
        }
    }
}

TEST(PreflightTest, PdfaFactsPerProfile)
{
    // The explicit reference return type is needed: a deduced type would return a copy, and the
    // cases would alter that instead of the document. It also requires `xmp` to be set, which
    // sound_document ensures.
    const auto xmp = [](PdfDocument& d) -> metadata::XmpMetadata& { return *d.xmp; };
    // Neighbouring cases pin down where the profiles part ways. A failed prefix test 7 alone fails
    // parts 2 and 3, but tests 2 and 7 together fail all eight profiles. Part "4" belongs to none
    // of the profiles listed, so it is wrong for each of them.
    const std::vector<PreflightCase> cases = {
        {"sound document", [](PdfDocument&, HeaderSummary&) {}, {}},
        {"header version outside 1.0 to 1.7", [](PdfDocument&, HeaderSummary& h) { h.has_valid_pdfa23_header = false; },
         parts_2_and_3},
        {"no binary comment", [](PdfDocument&, HeaderSummary& h) { h.has_binary_comment = false; }, every_pdfa},
        {"data after %%EOF", [](PdfDocument&, HeaderSummary& h) { h.has_post_eof_data = true; }, every_pdfa},
        {"empty last trailer identifier", [](PdfDocument&, HeaderSummary& h) { h.last_trailer_id = ""; },
         parts_2_and_3},
        {"no trailer identifier",
         [](PdfDocument& d, HeaderSummary& h) {
             // Both records of the identifier are cleared. The case before this one empties only
             // the header's value and leaves the document's in place, and there the part 1
             // profiles still pass.
             h.last_trailer_id.reset();
             d.trailer_id.reset();
         },
         every_pdfa},
        {"linearised with different first-page identifier",
         [](PdfDocument&, HeaderSummary& h) {
             // The first-page identifier "another" differs from the last trailer's
             // "0123456789abcdef". Only the part 1 profiles are expected to object to the
             // mismatch.
             h.is_linearized = true;
             h.has_first_linearized_trailer_id = true;
             h.first_linearized_trailer_id = "another";
         },
         {PdfA1b, PdfA1a}},
        {"encrypted", [](PdfDocument& d, HeaderSummary&) { d.encrypted = true; }, every_pdfa},
        {"no catalog", [](PdfDocument& d, HeaderSummary&) { d.catalog_present = false; }, every_pdfa},
        {"filtered metadata stream", [](PdfDocument& d, HeaderSummary&) { d.catalog_metadata.has_filter = true; },
         every_pdfa},
        {"metadata of another subtype", [](PdfDocument& d, HeaderSummary&) { d.catalog_metadata.subtype_is_xml = false; },
         every_pdfa},
        {"XMP parse error", [](PdfDocument& d, HeaderSummary&) { d.xmp_parse_error = "could not parse"; }, every_pdfa},
        {"no XMP", [](PdfDocument& d, HeaderSummary&) { d.xmp.reset(); }, every_pdfa},
        {"packet header with bytes", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).packet_header_has_bytes = true; },
         every_pdfa},
        {"packet header with encoding",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).packet_header_has_encoding = true; }, every_pdfa},
        {"no identification", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfa_identification_present = false; },
         every_pdfa},
        {"packet not UTF-8", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).actual_encoding_is_utf8 = false; },
         parts_2_and_3},
        {"invalid predefined property",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).invalid_predefined_xmp_properties = {"dc:title"}; },
         every_pdfa},
        {"undefined extension property",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).undefined_extension_xmp_properties = {"x:y"}; }, every_pdfa},
        {"failed extension-schema test",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).extension_schema_failed_tests = {3}; }, every_pdfa},
        {"failed corr prefix test only",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).identification_prefix_failed_tests = {7}; }, parts_2_and_3},
        {"failed part prefix test",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).identification_prefix_failed_tests = {2, 7}; }, every_pdfa},
        {"two part values",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfa_parts.push_back(xmp(d).pdfa_parts.front()); },
         every_pdfa},
        {"part of another profile", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfa_parts = {"4"}; }, every_pdfa},
        {"two conformance values",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfa_conformances.push_back("B"); }, every_pdfa},
    };
    expect_preflight(cases, pdfa_profiles);
}

// `fails` is the expected preflight result when `conformance` is the only letter declared.
struct ConformanceCase {
    ValidationProfile profile;
    std::string conformance;
    bool fails;
};

// The declared conformance letter against the profile applied; case matters.
TEST(PreflightTest, ConformanceLetterPerProfile)
{
    // A higher level satisfies a lower one only in part 1 here: PdfA1b accepts "A" as well as "B",
    // while PdfA2b rejects "A". "AB" fails although it contains accepted letters, so the whole
    // string is compared, and an empty string fails too.
    const std::vector<ConformanceCase> cases = {
        {PdfA1b, "B", false}, {PdfA1b, "A", false}, {PdfA1b, "a", true},  {PdfA1b, "U", true},
        {PdfA1b, "AB", true}, {PdfA1a, "A", false}, {PdfA1a, "B", true},  {PdfA2b, "A", true},
        {PdfA2a, "A", false}, {PdfA2u, "U", false}, {PdfA2u, "u", true},  {PdfA3b, "B", false},
        {PdfA3a, "U", true},  {PdfA3u, "U", false}, {PdfA3u, "", true},
    };
    for (const ConformanceCase& c : cases) {
        SCOPED_TRACE(std::string(report::as_str(c.profile)) + " declared " + c.conformance);
        PdfDocument document = sound_document(c.profile);
        // Replaces the whole list, so exactly one value is declared and the repeated-value rule
        // cannot be the cause. The part stays correct, which leaves the letter as the only reason
        // to fail.
        document.xmp->pdfa_conformances = {c.conformance};
        EXPECT_EQ(has_preflight_failure(document, sound_header(), c.profile), c.fails);
    }
}

TEST(PreflightTest, PdfuaFacts)
{
    const auto xmp = [](PdfDocument& d) -> metadata::XmpMetadata& { return *d.xmp; };
    // Makes a change that encrypts the document with the given permission bits, or with none
    // known. The cases isolate one bit: 0xFFFFFDFF sets all 32 bits except 0x200 and fails, while
    // 0x200 alone passes.
    const auto encrypted_with = [](std::optional<std::uint64_t> permissions) {
        // Captured by value because the returned function runs later, inside expect_preflight,
        // when the parameter no longer exists.
        return [permissions](PdfDocument& d, HeaderSummary&) {
            d.encrypted = true;
            d.encryption_permissions = permissions;
        };
    };
    const EnumSet<ValidationProfile> fails{PdfUa1};
    const std::vector<PreflightCase> cases = {
        {"sound document", [](PdfDocument&, HeaderSummary&) {}, {}},
        {"no XMP", [](PdfDocument& d, HeaderSummary&) { d.xmp.reset(); }, fails},
        {"no identification", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfua_identification_present = false; },
         fails},
        {"part 2", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfua_parts = {"2"}; }, fails},
        {"two parts", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfua_parts = {"1", "1"}; }, fails},
        {"failed prefix test",
         [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).pdfua_identification_prefix_failed_tests = {4}; }, fails},
        {"header version 1.8", [](PdfDocument&, HeaderSummary& h) { h.has_valid_pdfa23_header = false; }, fails},
        {"encrypted without permissions", encrypted_with(std::nullopt), fails},
        {"encrypted without accessibility extraction", encrypted_with(0xFFFFFDFFu), fails},
        {"encrypted with accessibility extraction", encrypted_with(0x200u), {}},
        {"metadata stream missing", [](PdfDocument& d, HeaderSummary&) { d.catalog_metadata.present = false; }, fails},
        {"filtered metadata stream is accepted",
         [](PdfDocument& d, HeaderSummary&) { d.catalog_metadata.has_filter = true; }, {}},
        {"no title", [xmp](PdfDocument& d, HeaderSummary&) { xmp(d).dc_title_present = false; }, fails},
        {"no trailer identifier",
         [](PdfDocument& d, HeaderSummary& h) {
             // The same change fails every PDF/A profile above; for PDF/UA-1 the empty set says a
             // missing identifier is accepted.
             d.trailer_id.reset();
             h.last_trailer_id.reset();
         },
         {}},
    };
    const std::array profiles = {PdfUa1};
    expect_preflight(cases, profiles);
}

// The order in which the pipeline reports its stages.
constexpr std::array pipeline_order = {
    InspectionStage::DocumentFeatures, InspectionStage::Content,       InspectionStage::IccBased,
    InspectionStage::XObjects,         InspectionStage::Graphics,      InspectionStage::Actions,
    InspectionStage::Forms,            InspectionStage::Annotations,   InspectionStage::DocumentFeaturesComplete,
    InspectionStage::StreamSafety,     InspectionStage::UnicodeNames,  InspectionStage::Complete,
};

// A finding put into an otherwise sound summary, with the stage at which the check should notice
// it.
struct StopCase {
    std::string name;
    std::function<void(InspectionSummary&)> plant;
    std::optional<InspectionStage> stops_at;  // none: every stage passes
};

// A recording callback fed the stages in pipeline order over a summary that already holds a
// finding: the check stops at the first stage whose rules may read that finding, not before.
TEST(LazyStageCheckTest, StopsAtTheFirstStageThatJudgesAFinding)
{
    const PdfDocument document = sound_document(PdfA2b);
    InspectionSummary sound;
    sound.header = sound_header();
    // Guards the baseline: if the sound document already had a failure, the stops below could come
    // from that rather than from the planted finding.
    ASSERT_TRUE(
        collect_validation_failures(document, sound, PdfA2b, ValidationMode::Exhaustive, std::nullopt).is_empty());
    // A stage may come before the first evaluation: the header fault is present from the start,
    // yet DocumentFeatures passes and the stop comes at Content. The colour space finding lets two
    // stages pass and stops at IccBased, the third; the font finding waits for Complete, the
    // twelfth and last.
    const std::vector<StopCase> cases = {
        {"nothing found", [](InspectionSummary&) {}, std::nullopt},
        {"header fault", [](InspectionSummary& s) { s.header.has_binary_comment = false; }, InspectionStage::Content},
        {"colour space",
         [](InspectionSummary& s) { s.icc_based.failures_pdfa2 = {{PdfObjectId{7, 0}, "ICC profile"}}; },
         InspectionStage::IccBased},
        {"graphics state",
         [](InspectionSummary& s) { s.graphics.transfer_functions = {{PdfObjectId{8, 0}, "/TR"}}; },
         InspectionStage::Graphics},
        {"stream length", [](InspectionSummary& s) { s.stream_safety.invalid_lengths = {PdfObjectId{9, 0}}; },
         InspectionStage::StreamSafety},
        {"font", [](InspectionSummary& s) { s.font_embedding.failures = {{PdfObjectId{10, 0}, "font"}}; },
         InspectionStage::Complete},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        InspectionSummary inspections;
        inspections.header = sound_header();
        c.plant(inspections);
        // A new check for each case, since it remembers that it has stopped.
        LazyStageCheck check(PdfA2b);
        std::vector<InspectionStage> reported;
        for (InspectionStage stage : pipeline_order) {
            // Recorded before the check is asked, so the last entry is the stage that caused the
            // stop, or Complete when the loop ran to its end.
            reported.push_back(stage);
            if (check.after_stage(stage, document, inspections)) {
                break;
            }
        }
        // Called whether or not a stage stopped the loop. It must not turn the case without
        // findings into a stop, nor clear a stop already made.
        check.finish(document, inspections);
        // Needed beside the next comparison: the font case and the case without findings both end
        // at Complete, and only this flag tells them apart.
        EXPECT_EQ(check.stopped(), c.stops_at.has_value());
        EXPECT_EQ(reported.back(), c.stops_at.value_or(InspectionStage::Complete));
    }
}

// A pipeline that returns without reporting any stage (content that stays encrypted) is
// judged once over what it returned, so the answer matches the full validation's.
TEST(LazyStageCheckTest, FinishJudgesAPipelineThatReportedNoStage)
{
    PdfDocument document = sound_document(PdfA1b);
    document.encrypted = true;
    document.encrypted_content_unavailable = true;
    // Everything but the header keeps its default, as when no inspection has run.
    InspectionSummary header_only;
    header_only.header = sound_header();
    LazyStageCheck check(PdfA1b);
    EXPECT_FALSE(check.stopped());
    check.finish(document, header_only);
    EXPECT_TRUE(check.stopped());

    // The counterpart with the same inspections and an unencrypted document. It shows that the
    // stop above came from the encryption and not from the unfilled summary.
    LazyStageCheck sound(PdfA1b);
    sound.finish(sound_document(PdfA1b), header_only);
    EXPECT_FALSE(sound.stopped());
}

// A minimal one-page file that fails PDF/A early: the `false` leaves out the binary comment and
// the catalog has no /Metadata. `trailer_extra` is pasted into the trailer dictionary, so an empty
// one means no /ID. The content stream is 16 bytes long, which the decode limit test relies on.
std::string one_page_pdf(std::string_view header, std::string_view trailer_extra)
{
    return PdfBuilder()
        .header(header, false)
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
        .stream(4, 0, "", "0 0 m 10 10 l S\n")
        .xref_table(std::string("<< /Size 5 /Root 1 0 R ") + std::string(trailer_extra) + " >>")
        .build();
}

// Through the real pipeline: the check stops at the first stage it evaluates when an early rule
// fails, and no later inspection runs.
TEST(LazyStageCheckTest, PipelineStopsAfterTheFirstFailingStage)
{
    const auto bytes = std::make_shared<const std::string>(one_page_pdf("%PDF-1.7", ""));
    const limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    work_ledger::WorkLedger work(limits);
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, work);
    ASSERT_TRUE(preparation.has_value());
    auto prepared = model::with_syntax(std::move(*preparation), *bytes, limits);
    ASSERT_TRUE(prepared.has_value());

    LazyStageCheck check(PdfA2b);
    std::vector<std::pair<InspectionStage, bool>> recorded;
    // Wraps the check so that each stage is noted together with its answer. The returned value is
    // what steers the pipeline: true ends it, so the check's answer has to be passed on unchanged.
    const model::AfterStage recording = [&](InspectionStage stage, const PdfDocument& document,
                                            const InspectionSummary& inspections) -> PdfResult<bool> {
        const bool stop = check.after_stage(stage, document, inspections);
        recorded.emplace_back(stage, stop);
        return stop;
    };
    NestedValidations nesting;
    NestedFileChecker embedded_files(nesting, work);
    // The preparation and the syntax are moved in, so `prepared` must not be read after this call.
    auto inspected = model::into_inspections_with_syntax_staged(std::move(prepared->preparation), *bytes, work,
                                                                std::move(prepared->syntax),
                                                                model::InspectionPlan::for_profile(PdfA2b),
                                                                embedded_files, recording);
    // Stopping early is a normal outcome and not an error; the result still carries the
    // inspections made so far.
    ASSERT_TRUE(inspected.has_value());
    // No binary comment and no trailer identifier: the first evaluation fails.
    const std::vector<std::pair<InspectionStage, bool>> expected = {{InspectionStage::DocumentFeatures, false},
                                                                    {InspectionStage::Content, true}};
    // Compares the whole list, so a further stage reported after the stop would fail here too.
    EXPECT_EQ(recorded, expected);
    EXPECT_TRUE(check.stopped());
    // StreamSafety comes after Content in the pipeline, so its summary must still equal a default
    // one.
    EXPECT_EQ(inspected->inspections.stream_safety, stream_safety::StreamSafetySummary{});
}

TEST(LazyCheckTest, EntryPointsAnswerAndKeepTheProfile)
{
    const std::string pdf = one_page_pdf("%PDF-1.7", "");
    const ValidationOptions options{.limits = limits::SafetyLimits::defaults(), .profile = PdfA3u};
    const auto result = validate_bytes_lazy(std::make_shared<const std::string>(pdf), PdfA3u, options.limits);
    ASSERT_TRUE(result.has_value());
    // The extra parentheses keep the commas of the braced initialiser from being read as further
    // macro arguments.
    EXPECT_EQ(*result, (ComplianceResult{.is_compliant = false, .profile = PdfA3u}));

    const test::TemporaryDirectory directory("tessik_lazy");
    const std::filesystem::path path = directory.write("input.pdf", pdf);
    const auto from_file = validate_pdf_lazy(path, options);
    ASSERT_TRUE(from_file.has_value());
    EXPECT_EQ(*from_file, *result);
    // Comparing with false also demands a value: a result that holds an error is not equal to it.
    EXPECT_EQ(is_pdf_compliant(path, options), false);
    EXPECT_EQ(is_pdf_compliant_bytes(std::string_view(pdf), options), false);

    const auto missing = is_pdf_compliant(directory.path() / "missing.pdf", options);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ValidationErrorKind::InputIo);

    ValidationOptions small = options;
    // One byte less than the file, the largest limit that must still refuse it.
    small.limits.max_input_size = pdf.size() - 1;
    const auto too_large = is_pdf_compliant_bytes(std::string_view(pdf), small);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().kind(), ValidationErrorKind::SafetyLimit);

    // Without an explicit profile the declaration decides; this document declares none.
    const auto undeclared = is_pdf_compliant_bytes(std::string_view(pdf), ValidationOptions{.limits = options.limits, .profile = std::nullopt});
    ASSERT_FALSE(undeclared.has_value());
    EXPECT_EQ(undeclared.error().kind(), ValidationErrorKind::Profile);
}

// A document that fails the preflight is still decoded against the content limits: the limit
// error wins over the answer.
TEST(LazyCheckTest, ContentDecodeLimitWinsOverAFailedPreflight)
{
    const std::string pdf = one_page_pdf("%PDF-1.7", "");
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    // The page content is 16 bytes, so a limit of 4 trips as soon as it is decoded. The file would
    // also fail PdfA1b in the preflight, which makes the two outcomes compete.
    limits.max_decoded_stream_size = 4;
    const auto result = validate_bytes_lazy(std::make_shared<const std::string>(pdf), PdfA1b, limits);
    ASSERT_FALSE(result.has_value());
    // Null when the validation error holds some other kind, hence the assertion before it is used.
    const PdfError* error = result.error().get_if<PdfError>();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is<error::ContentDecodeLimit>()) << error->message();
}

// Wraps `properties` unescaped in one rdf:Description, so the argument must be well-formed XML and
// may use the prefixes pdfaid, pdfuaid and dc, which are bound here. The packet header carries
// neither a bytes nor an encoding attribute, since the preflight cases expect either one to fail
// PDF/A.
std::string xmp_packet(std::string_view properties)
{
    return std::string("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
                       "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n") +
           std::string(properties) + "\n</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A document with a metadata stream holding `properties`, a binary comment and an identifier.
std::string declared_pdf(std::string_view properties)
{
    // Unlike one_page_pdf, this keeps the builder's default header, which writes the binary
    // comment. The metadata is object 5, so /Size is 6: objects 1 to 5 and the free entry 0.
    return PdfBuilder()
        .header("%PDF-1.7")
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /MarkInfo << /Marked true >> >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
        .stream(4, 0, "", "0 0 m 10 10 l S\n")
        .stream(5, 0, "/Type /Metadata /Subtype /XML", xmp_packet(properties))
        .xref_table("<< /Size 6 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                    "<00112233445566778899AABBCCDDEEFF>] >>")
        .build();
}

// Documents built for the property below, besides the repository's PDF files.
std::vector<std::pair<std::string, std::string>> generated_documents()
{
    // The declared documents get past the early rules that stop the plain pages, at least for
    // their own profile, and the last entry brings in input that has no PDF structure at all.
    return {
        {"one page", one_page_pdf("%PDF-1.7", "")},
        {"one page with identifier", one_page_pdf("%PDF-1.4", "/ID [<01> <01>]")},
        {"PDF/A-1b declared", declared_pdf("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>")},
        {"PDF/A-2u declared", declared_pdf("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>")},
        {"PDF/UA-1 declared", declared_pdf("<pdfuaid:part>1</pdfuaid:part><dc:title><rdf:Alt><rdf:li "
                                           "xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>")},
        {"not a PDF", "plain text"},
    };
}

std::vector<std::pair<std::string, std::string>> repository_documents()
{
    std::vector<std::pair<std::string, std::string>> documents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSIK_FIXTURE_DIR)) {
        // The extension is compared exactly, so a file ending in ".PDF" is passed over.
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
            // Binary mode keeps the bytes as they are; newline translation would shift the offsets
            // that a cross-reference table depends on.
            std::ifstream in(entry.path(), std::ios::binary);
            documents.emplace_back(entry.path().string(),
                                   std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }
    // Directory iteration has no specified order, so sorting by path makes runs and their traces
    // repeatable.
    std::ranges::sort(documents);
    return documents;
}

// The yes-or-no answer and the full report agree on every document and every profile. Where
// the full validation ends in an error, the answer may be that error or, having stopped before
// the inspection that raised it, not compliant.
TEST(LazyCheckTest, AnswerAgreesWithTheFullReportOnEveryDocumentAndProfile)
{
    std::vector<std::pair<std::string, std::string>> documents = repository_documents();
    // Must come before the generated documents are appended: after that the list is never empty,
    // and a wrong fixture directory would go unnoticed.
    ASSERT_FALSE(documents.empty());
    std::ranges::move(generated_documents(), std::back_inserter(documents));
    const limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    for (const auto& [name, contents] : documents) {
        SCOPED_TRACE(name);
        // One shared copy of the contents serves both entry points and all profiles.
        const auto bytes = std::make_shared<const std::string>(contents);
        for (ValidationProfile profile : report::all_validation_profiles) {
            SCOPED_TRACE(std::string(report::as_str(profile)));
            const ValidationOptions options{.limits = limits, .profile = profile};
            const auto full = validate_pdf_bytes(bytes, options);
            const auto answer = is_pdf_compliant_bytes(bytes, options);
            if (full) {
                // A full report means no inspection raised an error, so the quick answer may not
                // end in one either.
                ASSERT_TRUE(answer.has_value()) << answer.error().message();
                // On a mismatch the first failed rule is printed to show where to look; the check
                // for an empty list matters because a compliant report has no failure to index.
                EXPECT_EQ(*answer, full->is_compliant) << (full->failures.empty() ? "" : full->failures[0].rule_id);
            } else if (answer) {
                // The full validation never reached a verdict here, so the only answer allowed is
                // the negative one from an early stop; claiming compliance would be wrong.
                EXPECT_FALSE(*answer) << full.error().message();
            } else {
                // When both end in an error the texts must match, so a caller sees the same
                // message from either entry point.
                EXPECT_EQ(answer.error().message(), full.error().message());
            }
        }
    }
}

}  // namespace
}  // namespace tessik::validation
