#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tessik/intake/document_summary.hpp>
#include <tessik/object_id.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation_failures.hpp>

// PDF/A rules about the metadata: the catalog's metadata stream, the XMP packet, its schemas
// and identification, and (PDF/A-1) the agreement of the Info dictionary with the XMP.
namespace tessik::validation {

// The wording of a single-valued XMP declaration check.
struct DeclarationCheck {
    std::string_view rule_id;
    std::string_view noun;              // e.g. "PDF/A part"
    std::string_view declaration_name;  // named when there are no values at all
    std::string_view expected;          // e.g. "one value 2"
};

// A Metadata failure unless exactly one value is declared and `accepts` holds for it. Without
// values (none at all) the message reads "XMP has no {declaration name} declaration".
std::optional<report::ValidationFailure> require_single_declared_value(
    std::optional<std::span<const std::string>> values, const std::function<bool(std::string_view)>& accepts,
    const DeclarationCheck& check, std::optional<model::PdfObjectId> object_id);

// The rule id and message of an extension-schema test (1 to 19); none for other numbers.
std::optional<std::pair<std::string_view, std::string_view>> extension_schema_rule(std::uint8_t test);

// The Info entries against their XMP counterparts (PDF/A-1 only).
void validate_info_consistency(const model::PdfDocument& document, ValidationFailures& failures);

}  // namespace tessik::validation
