#pragma once

#include <array>
#include <cstdint>

// The conformance profiles as a bare enumeration, a leaf of the library so that the subsystems
// can tailor their work to a profile without depending on the engine, which owns everything
// else about profiles (names, parsing, the declared profile).
namespace tessik::profiles {

// The conformance profiles. Tables indexed by profile across the engine follow this order.
enum class ValidationProfile : std::uint8_t {
    PdfA1b,
    PdfA1a,
    PdfA2b,
    PdfA2a,
    PdfA2u,
    PdfA3b,
    PdfA3a,
    PdfA3u,
    PdfUa1,
};

inline constexpr std::array<ValidationProfile, 9> all_validation_profiles = {
    ValidationProfile::PdfA1b, ValidationProfile::PdfA1a, ValidationProfile::PdfA2b,
    ValidationProfile::PdfA2a, ValidationProfile::PdfA2u, ValidationProfile::PdfA3b,
    ValidationProfile::PdfA3a, ValidationProfile::PdfA3u, ValidationProfile::PdfUa1,
};

}  // namespace tessik::profiles

// The report and the engine name them as report:: too.
namespace tessik::report {
using profiles::all_validation_profiles;
using profiles::ValidationProfile;
}  // namespace tessik::report
