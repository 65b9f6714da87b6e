/*
 * Decides whether a parsed ICC header is acceptable for PDF/A-1 or PDF/A-2, as an input profile or
 * as an output intent. Each public check passes its own class list, colour-space list and version
 * bound to one shared test. The lists depend on the use of the profile, the bound on the PDF/A
 * part.
 */
#include <tessik/intake/document_summary.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessik::model {
namespace {

// ICC device-class and data-colour-space signatures, four bytes each, compared exactly.
constexpr std::array<std::string_view, 4> input_classes = {"prtr", "mntr", "scnr", "spac"};
constexpr std::array<std::string_view, 2> output_classes = {"prtr", "mntr"};
// The trailing spaces belong to the four-byte signatures; without them the exact comparison would
// reject the header's value.
constexpr std::array<std::string_view, 4> input_spaces = {"RGB ", "CMYK", "GRAY", "Lab "};
// Lab is accepted for an input profile but not for an output intent.
constexpr std::array<std::string_view, 3> output_spaces = {"RGB ", "CMYK", "GRAY"};

// ICC major versions below these are accepted.
constexpr std::uint8_t pdfa_1_version_bound = 3;
constexpr std::uint8_t pdfa_2_version_bound = 5;

bool is_one_of(std::string_view signature, std::span<const std::string_view> accepted)
{
    return std::ranges::find(accepted, signature) != accepted.end();
}

// All three conditions must hold. The version bound is exclusive: with a bound of 3, major version
// 2 passes and 3 fails.
bool conforms(const IccHeader& header, std::span<const std::string_view> classes,
              std::span<const std::string_view> spaces, std::uint8_t version_bound)
{
    return is_one_of(header.device_class, classes) && is_one_of(header.color_space, spaces) &&
           header.version_major < version_bound;
}

}  // namespace

bool IccHeader::conforms_to_pdfa_1_input_profile() const
{
    return conforms(*this, input_classes, input_spaces, pdfa_1_version_bound);
}

bool IccHeader::conforms_to_pdfa_2_input_profile() const
{
    return conforms(*this, input_classes, input_spaces, pdfa_2_version_bound);
}

bool IccHeader::conforms_to_pdfa_1_output_intent() const
{
    return conforms(*this, output_classes, output_spaces, pdfa_1_version_bound);
}

bool IccHeader::conforms_to_pdfa_2_output_intent() const
{
    return conforms(*this, output_classes, output_spaces, pdfa_2_version_bound);
}

}  // namespace tessik::model
