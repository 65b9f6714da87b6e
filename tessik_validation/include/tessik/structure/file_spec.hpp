#pragma once

#include <optional>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/findings.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The file-specification test shared by the embedded-file checks and the action inspection.
namespace tessik::file_spec {

// A finding "{context} contains an EF entry" when `value` resolves to a dictionary-based object
// whose /EF is set; it names the value's object when the value is a reference. Only
// ReferenceDepth is an error.
PdfResult<std::optional<report::RuleFailure>> inspect(const pdf::Document& document, const pdf::Object& value,
                                                      const limits::SafetyLimits& limits, std::string_view context);

}  // namespace tessik::file_spec
