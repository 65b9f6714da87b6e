#include <tessik/engine/validation_profile.hpp>

#include <tessik/metadata/dates.hpp>
#include <tessik/report_text.hpp>
#include <tessik/utf8.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace tessik::report {
namespace {

using report_text::list_form;
using report_text::optional_form;
using report_text::quoted_form;
using utf8::to_valid_utf8;

struct ProfileFacts {
    std::string_view short_name;
    std::string_view display_name;
    std::optional<std::uint8_t> pdfa_part;
    std::optional<char> pdfa_conformance;
    // The pdfaid:conformance letters the profile accepts: a PDF/A-1a file also meets PDF/A-1b.
    std::string_view accepted_conformances;
    std::uint8_t implemented_check_count;
};

// One row per profile, in enumeration order.
constexpr std::array<ProfileFacts, 9> profile_facts = {{
    {"1b", "PDF/A-1b", 1, 'B', "AB", 134},
    {"1a", "PDF/A-1a", 1, 'A', "A", 140},
    {"2b", "PDF/A-2b", 2, 'B', "B", 144},
    {"2a", "PDF/A-2a", 2, 'A', "A", 154},
    {"2u", "PDF/A-2u", 2, 'U', "U", 146},
    {"3b", "PDF/A-3b", 3, 'B', "B", 146},
    {"3a", "PDF/A-3a", 3, 'A', "A", 156},
    {"3u", "PDF/A-3u", 3, 'U', "U", 148},
    {"ua1", "PDF/UA-1", std::nullopt, std::nullopt, "", 104},
}};

const ProfileFacts& facts(ValidationProfile profile)
{
    return profile_facts[static_cast<std::size_t>(profile)];
}

// ASCII is answered without ICU: its property tables are pages the first call in a process would
// have to fault in, for a profile name that is nearly always ASCII.
bool is_white_space(const utf8::Step& step)
{
    if (!step.code_point) {
        return false;
    }
    const char32_t code_point = *step.code_point;
    if (code_point < 0x80) {
        return code_point == U' ' || (code_point >= U'\t' && code_point <= U'\r');
    }
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

// The text without Unicode white space at either end. Invalid bytes are never white space.
std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const utf8::Step step = utf8::decode_step(text, begin);
        if (!is_white_space(step)) {
            break;
        }
        begin += step.length;
    }
    // Walk forward again, remembering where the last non-white-space character ends, so that
    // decoding never has to start in the middle of a sequence.
    std::size_t end = begin;
    for (std::size_t position = begin; position < text.size();) {
        const utf8::Step step = utf8::decode_step(text, position);
        position += step.length;
        if (!is_white_space(step)) {
            end = position;
        }
    }
    return text.substr(begin, end - begin);
}

// Drops the separators people write between the parts of a profile name and folds ASCII
// letters to lower case. Bytes of multi-byte characters are all >= 0x80, so they pass unchanged.
std::string normalise_profile_text(std::string_view text)
{
    std::string normalised;
    normalised.reserve(text.size());
    for (const char byte : text) {
        if (byte == '-' || byte == '/' || byte == '_') {
            continue;
        }
        normalised.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
    }
    return normalised;
}

// The error is built in place: GCC 12 warns about a variant moved through std::unexpected.
ValidationResult<ValidationProfile> invalid_declaration(std::string detail)
{
    return ValidationResult<ValidationProfile>(std::unexpect, error::InvalidProfileDeclaration{std::move(detail)});
}

ValidationResult<ValidationProfile> missing_declaration()
{
    return ValidationResult<ValidationProfile>(std::unexpect, error::MissingProfileDeclaration{});
}

std::optional<std::string> sole_value(const std::vector<std::string>& values)
{
    return values.empty() ? std::nullopt : std::optional<std::string>(values.front());
}

// The sole value of an identification part property as an integer, or the refusal text.
std::expected<std::int32_t, std::string> declared_part(const std::vector<std::string>& values,
                                                       std::string_view property)
{
    if (values.size() != 1) {
        return std::unexpected(fmt::format("expected exactly one {} value, found {}", property, list_form(values)));
    }
    const std::optional<std::int32_t> part = metadata::xmp_integer_value(values.front());
    if (!part) {
        return std::unexpected(fmt::format("{} value {} is not an integer", property, report_text::quoted_excerpt(values.front())));
    }
    return *part;
}

std::optional<ValidationProfile> pdfa_profile_for(std::int32_t part, std::string_view conformance)
{
    for (const ValidationProfile profile : all_validation_profiles) {
        const ProfileFacts& row = facts(profile);
        if (row.pdfa_part && *row.pdfa_part == part && conformance.size() == 1 &&
            *row.pdfa_conformance == conformance.front()) {
            return profile;
        }
    }
    return std::nullopt;
}

// The caller's text as the message shows it: whole when short, else its first characters and
// "...", so that a huge argument does not come back whole in the error.
std::string echoed_profile_text(std::string_view text)
{
    constexpr std::size_t shown_characters = 64;
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < shown_characters; ++characters) {
        end += utf8::decode_step(text, end).length;
    }
    if (end >= text.size()) {
        return to_valid_utf8(std::string(text));
    }
    return to_valid_utf8(std::string(text.substr(0, end))) + "...";
}

}  // namespace

std::string_view as_str(ValidationProfile profile)
{
    return facts(profile).short_name;
}

std::string_view display_name(ValidationProfile profile)
{
    return facts(profile).display_name;
}

std::size_t implemented_check_count(ValidationProfile profile)
{
    return facts(profile).implemented_check_count;
}

std::optional<std::uint8_t> pdfa_part(ValidationProfile profile)
{
    return facts(profile).pdfa_part;
}

std::optional<char> pdfa_conformance(ValidationProfile profile)
{
    return facts(profile).pdfa_conformance;
}

bool accepts_pdfa_conformance(ValidationProfile profile, std::string_view value)
{
    return value.size() == 1 && facts(profile).accepted_conformances.find(value.front()) != std::string_view::npos;
}

bool is_pdfa_2_or_3(ValidationProfile profile)
{
    const auto part = pdfa_part(profile);
    return part == 2 || part == 3;
}

bool permits_xref_streams(ValidationProfile profile)
{
    return is_pdfa_2_or_3(profile);
}

bool permits_transparency(ValidationProfile profile)
{
    return is_pdfa_2_or_3(profile);
}

std::string ParseValidationProfileError::message() const
{
    return fmt::format("unknown validation profile: {}", echoed_profile_text(input));
}

std::expected<ValidationProfile, ParseValidationProfileError> profile_from_str(std::string_view text)
{
    std::string name = normalise_profile_text(trim_white_space(text));
    if (name.size() >= 5 && name.starts_with("pdfua")) {
        name.replace(0, 5, "ua");
    } else if (name.size() >= 4) {
        if (!name.starts_with("pdfa")) {
            return std::unexpected(ParseValidationProfileError{std::string(text)});
        }
        name.erase(0, 4);
    }
    for (const ValidationProfile profile : all_validation_profiles) {
        if (name == as_str(profile)) {
            return profile;
        }
    }
    return std::unexpected(ParseValidationProfileError{std::string(text)});
}

ValidationResult<ValidationProfile> declared_pdfa_profile(const metadata::XmpMetadata& xmp)
{
    const auto part = declared_part(xmp.pdfa_parts, "pdfaid:part");
    if (!part) {
        return invalid_declaration(part.error());
    }
    if (xmp.pdfa_conformances.size() > 1) {
        return invalid_declaration(fmt::format("expected at most one pdfaid:conformance value, found {}",
                                               list_form(xmp.pdfa_conformances)));
    }
    const std::optional<std::string> conformance = sole_value(xmp.pdfa_conformances);
    if (conformance) {
        if (const auto profile = pdfa_profile_for(*part, *conformance)) {
            return *profile;
        }
    }
    return invalid_declaration(
        fmt::format("pdfaid:part {} and pdfaid:conformance {} do not identify a supported PDF/A profile", *part,
                    optional_form(conformance)));
}

ValidationResult<ValidationProfile> declared_pdfua_profile(const metadata::XmpMetadata& xmp)
{
    const auto part = declared_part(xmp.pdfua_parts, "pdfuaid:part");
    if (!part) {
        return invalid_declaration(part.error());
    }
    if (*part != 1) {
        return invalid_declaration(
            fmt::format("pdfuaid:part {} does not identify a supported PDF/UA profile", *part));
    }
    return ValidationProfile::PdfUa1;
}

ValidationResult<ValidationProfile> declared_profile(const model::PdfDocument& document)
{
    if (document.xmp_parse_error) {
        return invalid_declaration(
            fmt::format("XMP metadata could not be parsed: {}", to_valid_utf8(*document.xmp_parse_error)));
    }
    if (!document.xmp) {
        return missing_declaration();
    }
    const metadata::XmpMetadata& xmp = *document.xmp;
    if (xmp.pdfa_identification_present && xmp.pdfua_identification_present) {
        return invalid_declaration("both PDF/A and PDF/UA identification schemas are present");
    }
    if (xmp.pdfa_identification_present) {
        return declared_pdfa_profile(xmp);
    }
    if (xmp.pdfua_identification_present) {
        return declared_pdfua_profile(xmp);
    }
    return missing_declaration();
}

}  // namespace tessik::report
