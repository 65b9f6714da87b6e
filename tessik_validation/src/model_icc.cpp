#include <tessik/model.hpp>

#include <algorithm>
#include <array>

#include <tessik/model_text.hpp>

namespace tessik::model {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t header_length = 20;

// Device classes: printer and monitor profiles may be output intents; input (scanner) and
// colour-space conversion profiles only input profiles.
constexpr std::array input_profile_classes = {"prtr"sv, "mntr"sv, "scnr"sv, "spac"sv};
constexpr std::array output_intent_classes = {"prtr"sv, "mntr"sv};
constexpr std::array input_profile_spaces = {"RGB "sv, "CMYK"sv, "GRAY"sv, "Lab "sv};
constexpr std::array output_intent_spaces = {"RGB "sv, "CMYK"sv, "GRAY"sv};

// Exact comparison: a signature with a byte above 0x7F is two UTF-8 bytes per character and
// so never equals an ASCII entry.
template <std::size_t Size>
bool is_one_of(const std::string& signature_text, const std::array<std::string_view, Size>& accepted)
{
    return std::ranges::find(accepted, signature_text) != accepted.end();
}

}  // namespace

std::optional<IccHeader> IccHeader::parse(std::string_view bytes)
{
    if (bytes.size() < header_length) {
        return std::nullopt;
    }
    return IccHeader{
        .device_class = signature(bytes.substr(12, 4)),
        .color_space = signature(bytes.substr(16, 4)),
        .version_major = static_cast<std::uint8_t>(bytes[8]),
        .version_minor = static_cast<std::uint8_t>(static_cast<unsigned char>(bytes[9]) >> 4),
    };
}

bool IccHeader::conforms_to_pdfa_1_input_profile() const
{
    return is_one_of(device_class, input_profile_classes) && is_one_of(color_space, input_profile_spaces) &&
           version_major < 3;
}

bool IccHeader::conforms_to_pdfa_2_input_profile() const
{
    return is_one_of(device_class, input_profile_classes) && is_one_of(color_space, input_profile_spaces) &&
           version_major < 5;
}

bool IccHeader::conforms_to_pdfa_1_output_intent() const
{
    return is_one_of(device_class, output_intent_classes) && is_one_of(color_space, output_intent_spaces) &&
           version_major < 3;
}

bool IccHeader::conforms_to_pdfa_2_output_intent() const
{
    return is_one_of(device_class, output_intent_classes) && is_one_of(color_space, output_intent_spaces) &&
           version_major < 5;
}

}  // namespace tessik::model
