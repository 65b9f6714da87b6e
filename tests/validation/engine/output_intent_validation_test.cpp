// Output-intent rules judged on whole documents: the intents are read from the file, their
// destination profiles decoded and their headers tested, as a caller's validation does it.
#include <tessik/engine/validation.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;
using test::PdfBuilder;

// Both strings must be exactly four bytes long, padded with spaces where needed, because they
// overwrite four-byte fields in place.
struct ProfileHeader {
    std::string device_class;  // four bytes, e.g. "prtr"
    std::string color_space;   // four bytes, e.g. "RGB "
    unsigned char version_major;
};

// The 128-byte header of an ICC profile; only the fields the rules read are set.
std::string icc_profile(const ProfileHeader& header)
{
    // Starting from 128 zero bytes keeps each field at its fixed offset. A three-byte colour space
    // would shrink the string to 127 bytes and move "acsp" away from offset 36.
    std::string bytes(128, '\0');
    bytes[8] = static_cast<char>(header.version_major);
    bytes.replace(12, 4, header.device_class);
    bytes.replace(16, 4, header.color_space);
    bytes.replace(36, 4, "acsp");
    return bytes;
}

// One page, and one output intent per header, each with a destination profile of its own.
std::string document_with_output_intents(const std::vector<ProfileHeader>& headers)
{
    PdfBuilder builder;
    builder.header();
    std::string intents;
    for (std::size_t index = 0; index < headers.size(); ++index) {
        // Objects 1 to 3 are the catalog, page tree and page, so intent i is object 4 + 2i and its
        // profile the next one. Two headers give intents 4 and 6 with profiles 5 and 7.
        intents += std::to_string(4 + 2 * index) + " 0 R ";
    }
    builder.object(1, 0, "<< /Type /Catalog /Pages 2 0 R /OutputIntents [" + intents + "] >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    for (std::size_t index = 0; index < headers.size(); ++index) {
        // The numbering must match the references already written into the catalog by the first
        // loop.
        const auto intent = static_cast<std::uint32_t>(4 + 2 * index);
        builder
            .object(intent, 0,
                    "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile " +
                        std::to_string(intent + 1) + " 0 R >>")
            .stream(intent + 1, 0, "/N 3", icc_profile(headers[index]));
    }
    // /Size is one more than the highest object number: 8 for two headers, 4 for none.
    const std::size_t size = 4 + 2 * headers.size();
    builder.xref_table("<< /Size " + std::to_string(size) +
                       " /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>");
    return builder.build();
}

// Returns the matching rule ids in report order with repeats kept, so that a case compares the
// exact list. Findings of other rules about these bare documents are left out.
std::vector<std::string> output_intent_failures(const std::string& pdf, ValidationProfile profile)
{
    const auto report = validate_pdf_bytes(std::string_view(pdf),
                                           ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile});
    // ASSERT_TRUE needs a function returning void, so a failed validation is recorded here and the
    // guard below then yields an empty list.
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::vector<std::string> ids;
    if (report) {
        for (const auto& failure : report->failures) {
            // The substring takes in both the profile-header rule and the IDENTITY rule, whatever
            // profile prefix the id has.
            if (failure.rule_id.find("OUTPUTINTENT") != std::string::npos) {
                ids.push_back(failure.rule_id);
            }
        }
    }
    return ids;
}

struct OutputIntentCase {
    const char* name;
    std::vector<ProfileHeader> headers;
    ValidationProfile profile;
    std::vector<std::string> expected;
};

TEST(OutputIntentValidationTest, IntentsAreJudgedFromTheFile)
{
    // The last case uses this header twice. The two profiles then have equal bytes but are
    // separate stream objects, which is enough for the IDENTITY rule to fail, while the header
    // rule stays silent.
    const ProfileHeader printer_rgb_v2{"prtr", "RGB ", 2};
    // The version limit depends on the part: version 4 fails under part 1 but passes under part 2,
    // and version 5 fails under part 3. The class and colour space cases keep version 2, so that
    // only the named field can cause the failure.
    const std::vector<OutputIntentCase> cases = {
        {"no output intent", {}, ValidationProfile::PdfA2b, {}},
        {"printer RGB version 2", {printer_rgb_v2}, ValidationProfile::PdfA1b, {}},
        {"monitor CMYK version 4 under part 2", {{"mntr", "CMYK", 4}}, ValidationProfile::PdfA2b, {}},
        {"version 4 under part 1", {{"mntr", "CMYK", 4}}, ValidationProfile::PdfA1b, {"PDFA1B-OUTPUTINTENT-001"}},
        {"version 5 under part 3", {{"prtr", "RGB ", 5}}, ValidationProfile::PdfA3b, {"PDFA3B-OUTPUTINTENT-001"}},
        {"input-device class", {{"scnr", "RGB ", 2}}, ValidationProfile::PdfA2b, {"PDFA2B-OUTPUTINTENT-001"}},
        {"Lab data colour space", {{"prtr", "Lab ", 2}}, ValidationProfile::PdfA2b, {"PDFA2B-OUTPUTINTENT-001"}},
        {"two differing destination profiles",
         {printer_rgb_v2, printer_rgb_v2},
         ValidationProfile::PdfA2b,
         {"PDFA2B-OUTPUTINTENT-IDENTITY-001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(output_intent_failures(document_with_output_intents(c.headers), c.profile), c.expected);
    }
}

}  // namespace
}  // namespace tessik::validation
