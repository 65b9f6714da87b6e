#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/findings.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The /F and /UF file-name tests shared by the embedded-file checks and the action inspection.
namespace tessik::file_spec {

// A finding "{context} contains an EF entry" when `value` resolves to a dictionary-based object
// whose /EF is set; it names the value's object when the value is a reference. Only
// ReferenceDepth is an error.
PdfResult<std::optional<report::RuleFailure>> inspect(const pdf::Document& document, const pdf::Object& value,
                                                      const limits::SafetyLimits& limits, std::string_view context);

// The keys that name the file, in the order they are read. An /EF dictionary holds the embedded
// streams under the same keys.
inline constexpr std::array<std::string_view, 2> file_name_keys = {"F", "UF"};

// Both /F and /UF are present (a reference counts as present, whatever it leads to).
bool has_file_name_keys(const pdf::Dictionary& file_dictionary);

// How far has_non_empty_file_names reads once one name fails the test. The embedded-file checks
// read both, so that a reference cycle behind either ends the inspection; the action inspection
// stops at the first name that fails, so an error behind /UF does not show when /F is empty.
enum class FileNameReading : bool { ReadBoth, StopAtFirstFailure };

// Both /F and /UF resolve to strings of at least one byte, read /F first. Only ReferenceDepth is
// an error.
PdfResult<bool> has_non_empty_file_names(const pdf::Document& document, const pdf::Dictionary& file_dictionary,
                                         const limits::SafetyLimits& limits, FileNameReading reading);

}  // namespace tessik::file_spec
