#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// CMaps named rather than embedded: the built-in texts of the published CMap resources, which
// of those names PDF/A-2 and PDF/A-3 accept without embedding, and the base an embedded CMap
// stream names through /UseCMap.
namespace tessik::predefined_cmaps {

// The whole built-in text of exactly that name (case-sensitive, no slash, no aliasing); the
// view points into read-only data that lives as long as the program.
std::optional<std::string_view> get(std::string_view name);

// Every built-in name, sorted byte by byte.
std::span<const std::string_view> names();

}  // namespace tessik::predefined_cmaps

namespace tessik::font_embedding {

// True exactly for the predefined CMaps of ISO 32000-1:2008 Table 118 and Identity-H/-V.
bool is_pdfa_2_3_predefined_cmap(std::string_view name);

// The base a CMap stream's dictionary names in /UseCMap: the name itself, or the /CMapName of a
// dictionary or stream it leads to; none for anything else. Fails only with the errors of object
// resolution.
PdfResult<std::optional<std::string_view>> resolved_cmap_reference_name(const pdf::Document& document,
                                                                        const pdf::Dictionary& dictionary,
                                                                        const limits::SafetyLimits& limits);

}  // namespace tessik::font_embedding
