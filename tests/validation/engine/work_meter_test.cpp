// The work meter of a validation: every read of the document's objects charges it, and so does
// work done again. Real documents stay far below its ceiling, within a few times what parsing them
// gave; a document that would read its objects over and over ends in a safety-limit error.

#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/engine/validation_profile.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/work_ledger.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generated_document.hpp"
#include "pdf_builder.hpp"
#include "real_documents.hpp"
#include "test_support.hpp"

namespace tessik::validation {
namespace {

// Every value the reader parsed for the document's objects, nested ones included.
std::uint64_t parsed_values(const std::string& bytes)
{
    const auto document = pdf::load_document(pdf::InputBytes::lent(bytes), pdf::LoadOptions{.strict = false});
    std::uint64_t values = 0;
    if (!document) {
        return values;
    }
    std::vector<pdf::Object> pending;
    for (const pdf::IndirectObject& object : document->objects()) {
        pending.push_back(object.object);
        while (!pending.empty()) {
            const pdf::Object value = pending.back();
            pending.pop_back();
            ++values;
            if (const auto array = value.as_array()) {
                pending.insert(pending.end(), array->begin(), array->end());
            } else if (const auto dictionary = value.as_dictionary()) {
                for (const pdf::DictionaryEntry& entry : dictionary->entries()) {
                    pending.push_back(entry.value);
                }
            } else if (const auto stream = value.as_stream()) {
                for (const pdf::DictionaryEntry& entry : stream->dictionary().entries()) {
                    pending.push_back(entry.value);
                }
            }
        }
    }
    return values;
}

struct Metered {
    std::uint64_t charged = 0;
    std::uint64_t ceiling = 0;
};

Metered metered_report(const std::string& bytes, report::ValidationProfile profile)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto report = validate_bytes_with_mode(std::make_shared<const std::string>(bytes), profile, work,
                                                 ValidationMode::Exhaustive);
    EXPECT_TRUE(report.has_value()) << report.error().message();
    return Metered{work.work_charged(), work.work_ceiling()};
}

// What the reader parsed, in meter units: as many as reading each parsed value as an object would
// cost. A validation reads each value a few times at most, replays and content run again
// included.
std::uint64_t parsed_units(const std::string& bytes)
{
    return fixed_ceilings::work_units_per_object_read * parsed_values(bytes);
}

// Under every profile, a real document's validation charges the meter a few times what the reader
// parsed for it, and a small share of its ceiling.
TEST(WorkMeterTest, RealDocumentsStayWithinAFewTimesWhatTheyParsed)
{
    const std::vector<std::string> fixtures = test::real_documents();
    ASSERT_FALSE(fixtures.empty());
    double highest_share = 0;
    double highest_ratio = 0;
    for (const std::string& name : fixtures) {
        const std::string bytes = test::read_fixture("real/" + name);
        const std::uint64_t parsed = parsed_units(bytes);
        for (const report::ValidationProfile profile : report::all_validation_profiles) {
            SCOPED_TRACE(fmt::format("{} under {}", name, report::as_str(profile)));
            const Metered work = metered_report(bytes, profile);
            EXPECT_LE(work.charged, 4 * parsed) << parsed << " units parsed";
            highest_ratio = std::max(highest_ratio, static_cast<double>(work.charged) / static_cast<double>(parsed));
            EXPECT_LE(work.charged, work.ceiling / 50);
            highest_share = std::max(highest_share, static_cast<double>(work.charged) / static_cast<double>(work.ceiling));
        }
    }
    RecordProperty("highest_share_percent", fmt::format("{:.4f}", 100 * highest_share));
    RecordProperty("highest_parsed_ratio", fmt::format("{:.3f}", highest_ratio));
}

// Many pages under one /Pages node whose /Kids lists them all, each inheriting its resources and
// box from the node: every page climbs to the node, a look-up however long the /Kids it holds.
std::string flat_page_tree(std::size_t pages)
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    constexpr std::uint32_t first_page = 10;
    for (std::size_t page = 0; page < pages; ++page) {
        const auto number = static_cast<std::uint32_t>(first_page + 2 * page);
        builder.object(number, 0, fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R >>", number + 1));
        builder.stream(number + 1, 0, "", fmt::format("0 0 {} 1 re f", page % 100 + 1));
        kids += fmt::format(" {} 0 R", number);
    }
    builder.object(2, 0,
                   fmt::format("<< /Type /Pages /MediaBox [0 0 612 792] /Resources << >> /Kids [{} ] /Count {} >>",
                               kids, pages));
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", first_page + 2 * pages));
    return builder.build();
}

// Large documents, generated: the benchmarks' 5,000 pages under 50 page-tree nodes with 18 link
// annotations each (about 100,000 objects), written both ways, and 10,000 pages in one /Kids.
TEST(WorkMeterTest, LargeDocumentsStayWithinAFewTimesWhatTheyParsed)
{
    const struct {
        const char* name;
        std::string bytes;
    } documents[] = {
        {"generated, a classic table", test::generated_document(false)},
        {"generated, object streams", test::generated_document(true)},
        {"10,000 pages in one /Kids", flat_page_tree(10'000)},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        const std::uint64_t parsed = parsed_units(document.bytes);
        const Metered work = metered_report(document.bytes, report::ValidationProfile::PdfA2b);
        EXPECT_LE(work.charged, 4 * parsed) << parsed << " units parsed";
        EXPECT_LE(work.charged, work.ceiling / 100);
        RecordProperty(document.name, fmt::format("{:.4f}% of the ceiling, {:.3f} times the parsed units",
                                                  100.0 * static_cast<double>(work.charged) / static_cast<double>(work.ceiling),
                                                  static_cast<double>(work.charged) / static_cast<double>(parsed)));
    }
}

// One page listed 300,000 times by its page tree: every listing reads the page again and replays
// its content, each a little work, which the meter adds up. A document of a few kilobytes (its
// objects packed in a compressed object stream) reaches the ceiling, a floor and so much per byte
// of input, and ends in a safety-limit error naming it, the report and the yes/no answer alike,
// whatever the caller's limits say; once there, every read finds nothing, so nothing grows past
// it.
TEST(WorkMeterTest, ReadingOnePageOverAndOverEndsAtTheCeiling)
{
    std::string kids;
    for (std::size_t listing = 0; listing < 300'000; ++listing) {
        kids += " 3 0 R";
    }
    test::PdfBuilder::StreamOptions compressed;
    compressed.flate = true;
    test::PdfBuilder::ObjectStreamOptions compressed_objects;
    compressed_objects.flate = true;
    test::PdfBuilder::XrefStreamOptions compressed_table;
    compressed_table.flate = true;
    test::PdfBuilder builder;
    builder.header()
        .stream(4, 0, "", "q 1 0 0 RG 0.5 g 0 0 1 1 re B Q", compressed)
        .object_stream(10,
                       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [" + kids + " ] /Count 300000 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents 4 0 R >>"}},
                       compressed_objects)
        .xref_stream(11, "/Root 1 0 R", compressed_table);
    const auto bytes = std::make_shared<const std::string>(builder.build());
    ASSERT_LT(bytes->size(), std::size_t{64} << 10);
    const std::uint64_t ceiling =
        fixed_ceilings::work_meter_floor + fixed_ceilings::work_meter_per_input_byte * bytes->size();
    const std::string refusal = PdfError(error::WorkMeterCeiling{ceiling}).message();
    for (const report::ValidationProfile profile : {report::ValidationProfile::PdfA1b, report::ValidationProfile::PdfA2b,
                                                    report::ValidationProfile::PdfUa1}) {
        SCOPED_TRACE(report::as_str(profile));
        work_ledger::WorkLedger work(limits::SafetyLimits::unlimited());
        const auto report = validate_bytes_with_mode(bytes, profile, work, ValidationMode::Exhaustive);
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error().kind(), ValidationErrorKind::SafetyLimit);
        EXPECT_EQ(report.error().message(), refusal);
        EXPECT_EQ(work.work_ceiling(), ceiling);
        EXPECT_LE(work.work_charged(), ceiling);
    }
    // The yes/no answer stops at the first failure it meets, which may come before the ceiling;
    // it never says yes, and an error it ends in is the ceiling's.
    for (const report::ValidationProfile profile : {report::ValidationProfile::PdfA1b, report::ValidationProfile::PdfA2b,
                                                    report::ValidationProfile::PdfUa1}) {
        SCOPED_TRACE(report::as_str(profile));
        const auto answer = validate_bytes_lazy(bytes, profile, limits::SafetyLimits::unlimited());
        if (answer) {
            EXPECT_FALSE(answer->is_compliant);
        } else {
            EXPECT_EQ(answer.error().message(), refusal);
        }
    }
}

// The reader's own loops charge the meter: a chain of cross-reference tables in which every
// table names one compressed stream of entries as its hidden stream reads the stream again for
// each table. Under the caller's limits or none, the load ends at the ceiling, in report and yes/no
// alike, having charged no more than it; the decoded-size total, which would stop it far later
// under the default limits, and nothing at all under unlimited(), never comes into it.
TEST(WorkMeterTest, ALoadThatReadsTheSameEntriesOverAndOverEndsAtTheCeiling)
{
    const auto bytes = std::make_shared<const std::string>(test::sections_rereading_one_stream(20'000, 100'000));
    ASSERT_LT(bytes->size(), std::size_t{1} << 20);
    const std::uint64_t ceiling =
        fixed_ceilings::work_meter_floor + fixed_ceilings::work_meter_per_input_byte * bytes->size();
    const std::string refusal = PdfError(error::WorkMeterCeiling{ceiling}).message();
    for (const limits::SafetyLimits& caller_limits :
         {limits::SafetyLimits::defaults(), limits::SafetyLimits::unlimited()}) {
        for (const report::ValidationProfile profile :
             {report::ValidationProfile::PdfA1b, report::ValidationProfile::PdfA2b, report::ValidationProfile::PdfUa1}) {
            SCOPED_TRACE(report::as_str(profile));
            work_ledger::WorkLedger work(caller_limits);
            const auto report = validate_bytes_with_mode(bytes, profile, work, ValidationMode::Exhaustive);
            ASSERT_FALSE(report.has_value());
            EXPECT_EQ(report.error().message(), refusal);
            EXPECT_LE(work.work_charged(), ceiling);
            const auto answer = validate_bytes_lazy(bytes, profile, caller_limits);
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().message(), refusal);
        }
    }
}

}  // namespace
}  // namespace tessik::validation
