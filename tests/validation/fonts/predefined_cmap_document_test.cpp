// A Japanese PDF/A-2b document written by Ghostscript (tests/fixtures/real/make_real_documents.py):
// a TrueType font used as a CIDFont of the Adobe-Japan1 collection, shown through the predefined
// EUC-H CMap (one- and two-byte codes), which pdfwrite embeds as a stream. Both declare
// Adobe-Japan1 Supplement 1. Edited in memory, byte for byte so the cross-reference offsets hold,
// it also shows the CMap named instead of embedded and CIDSystemInfo values that disagree.

#include <tessik/engine/validation.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// One same-length edit of the document. Its text must occur exactly once, so that an edit never
// lands in compressed data by chance and a regenerated fixture that moved it is noticed.
struct Edit {
    std::string_view from;
    std::string_view to;
};

std::string edited(std::string pdf, const std::vector<Edit>& edits)
{
    for (const Edit& edit : edits) {
        EXPECT_EQ(edit.from.size(), edit.to.size()) << edit.from;
        const auto at = pdf.find(edit.from);
        EXPECT_NE(at, std::string::npos) << edit.from;
        if (at == std::string::npos || edit.from.size() != edit.to.size()) {
            continue;
        }
        EXPECT_EQ(pdf.find(edit.from, at + 1), std::string::npos) << edit.from << " occurs more than once";
        pdf.replace(at, edit.from.size(), edit.to);
    }
    return pdf;
}

std::set<std::string> failing_rules(const std::string& pdf, ValidationProfile profile)
{
    const auto report = validate_pdf_bytes(pdf, ValidationOptions{.limits = limits::SafetyLimits::defaults(),
                                                                  .profile = profile});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::set<std::string> failing;
    for (const report::ValidationFailure& failure : report ? report->failures : std::vector<report::ValidationFailure>{}) {
        failing.insert(failure.rule_id);
    }
    return failing;
}

// The CIDFont's CIDSystemInfo is an object of its own; the CMap's is direct in the stream dictionary.
constexpr Edit cid_font_ordering_korea1{"/Ordering(Japan1)\n/Supplement 1\n>>\nendobj",
                                        "/Ordering(Korea1)\n/Supplement 1\n>>\nendobj"};
constexpr Edit cid_font_without_supplement{"/Supplement 1\n>>\nendobj", "/Supplemenx 1\n>>\nendobj"};
// The CIDFont may cover a later Supplement than the CMap gives CIDs of (Ghostscript's cidfmap
// fonts declare 6), not an earlier one.
constexpr Edit cid_font_supplement_6{"/Supplement 1\n>>\nendobj", "/Supplement 6\n>>\nendobj"};
constexpr Edit cid_font_supplement_0{"/Supplement 1\n>>\nendobj", "/Supplement 0\n>>\nendobj"};
constexpr Edit cmap_registry_adobf{"/CIDSystemInfo<<\n/Registry(Adobe)", "/CIDSystemInfo<<\n/Registry(Adobf)"};
// The Type 0 font names the predefined CMap instead of referring to the embedded stream.
constexpr Edit cmap_by_name{"/Encoding 10 0 R", "/Encoding /EUC-H"};
// Its vertical companion maps the ideographic full stop, comma and long vowel mark to vertical
// forms, CIDs that the subset has no glyphs for.
constexpr Edit cmap_by_vertical_name{"/Encoding 10 0 R", "/Encoding /EUC-V"};

TEST(PredefinedCmapDocument, AGhostscriptJapaneseDocumentPassesTheType0RulesUntilItsCidSystemInfoDisagrees)
{
    const std::string pdf = test::read_fixture("real/ghostscript_japanese_pdfa2b.pdf");
    // What every PDF/A-1b validation of this PDF/A-2 file fails, whatever its CIDSystemInfo: the
    // declared part, and the CIDFont subset's /CIDSet, which pdfwrite writes only for PDF/A-1.
    const std::set<std::string> part_1_baseline{"PDFA1B-ID-PART-001", "PDFA1B-CID-SUBSET-CIDSET-001"};
    struct Case {
        std::string_view name;
        std::vector<Edit> edits;
        std::set<std::string> part_2;  // failing rules under PDF/A-2b
        std::set<std::string> part_1;  // under PDF/A-1b, besides the baseline
    };
    const std::string cid_system_info_2 = "PDFA2B-TYPE0-CID-SYSTEM-INFO-001";
    const std::string cid_system_info_1 = "PDFA1B-TYPE0-CID-SYSTEM-INFO-001";
    const std::string cmap_embedding_1 = "PDFA1B-CMAP-EMBEDDING-001";
    const std::vector<Case> cases = {
        {"as written", {}, {}, {}},
        {"CIDFont Ordering Korea1", {cid_font_ordering_korea1}, {cid_system_info_2}, {cid_system_info_1}},
        {"CMap Registry Adobf", {cmap_registry_adobf}, {cid_system_info_2}, {cid_system_info_1}},
        // Only the comparison of PDF/A-2 and PDF/A-3 reads the Supplement.
        {"CIDFont without Supplement", {cid_font_without_supplement}, {cid_system_info_2}, {}},
        {"CIDFont Supplement 6 over the CMap's 1", {cid_font_supplement_6}, {}, {}},
        {"CIDFont Supplement 0 under the CMap's 1", {cid_font_supplement_0}, {cid_system_info_2}, {}},
        // A predefined CMap may stay unembedded under PDF/A-2, not under PDF/A-1; its CIDSystemInfo
        // then comes from the built-in text.
        {"CMap by name", {cmap_by_name}, {}, {cmap_embedding_1}},
        {"CMap by name, CIDFont Ordering Korea1", {cmap_by_name, cid_font_ordering_korea1}, {cid_system_info_2},
         {cmap_embedding_1, cid_system_info_1}},
        {"CMap by name, CIDFont without Supplement", {cmap_by_name, cid_font_without_supplement},
         {cid_system_info_2}, {cmap_embedding_1}},
        // The shown codes are decoded through the named CMap's built-in text.
        {"CMap by vertical name", {cmap_by_vertical_name}, {"PDFA2B-NOTDEF-GLYPH-001"}, {cmap_embedding_1}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string document = edited(pdf, item.edits);
        EXPECT_EQ(failing_rules(document, ValidationProfile::PdfA2b), item.part_2);
        std::set<std::string> part_1 = item.part_1;
        part_1.insert(part_1_baseline.begin(), part_1_baseline.end());
        EXPECT_EQ(failing_rules(document, ValidationProfile::PdfA1b), part_1);
    }
}

}  // namespace
}  // namespace tessik::validation
