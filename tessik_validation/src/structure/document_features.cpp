#include <tessik/structure/document_features.hpp>

namespace tessik::document_features {

namespace {

// What each kind of profile adds to the demand; a profile's demand is the union of the groups
// that apply to it.
constexpr std::uint16_t pdfua1_checks = 0x0011 | 0x0322;
constexpr std::uint16_t level_a_checks = 0x000B;
constexpr std::uint16_t pdfa_2_or_3_checks = 0x0664;
constexpr std::uint16_t pdfa_1_checks = 0x0080;
constexpr std::uint16_t pdfa_2_checks = 0x0800;
constexpr std::uint16_t pdfa_3_checks = 0x1000;

}  // namespace

FeatureDemand FeatureDemand::for_profile(report::ValidationProfile profile)
{
    const auto part = report::pdfa_part(profile);
    if (!part) {
        return FeatureDemand{pdfua1_checks};
    }
    std::uint16_t bits = 0;
    if (report::pdfa_conformance(profile) == 'A') {
        bits |= level_a_checks;
    }
    switch (*part) {
    case 1: bits |= pdfa_1_checks; break;
    case 2: bits |= pdfa_2_or_3_checks | pdfa_2_checks; break;
    default: bits |= pdfa_2_or_3_checks | pdfa_3_checks; break;
    }
    return FeatureDemand{bits};
}

}  // namespace tessik::document_features

// Not written yet: until it lands, the inspection returns its empty summary, what it returns
// for a document with nothing to inspect.
namespace tessik::document_features {

PdfResult<DocumentFeatureSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                          const limits::SafetyLimits&, FeatureDemand)
{
    return DocumentFeatureSummary{};
}
}  // namespace tessik::document_features
