/*
 * Works out which glyph name each one-byte code of a simple font stands for, and judges the
 * encoding of a TrueType font. Both paths start from font_encoding_entry, which reduces /Encoding
 * to a name, a dictionary or nothing. simple_font_encoding turns that into a base table and a
 * code-to-name map, the map being shared through the ledger's memo, and type3_glyph_names reads
 * shown bytes through the result. truetype_encoding keeps the base name as written and adds a
 * verdict on /Differences. A lookup that fails is returned as an error, whereas an /Encoding of
 * another type counts as absent.
 */
#include <tessik/fonts/simple_encoding.hpp>

#include <algorithm>
#include <bitset>
#include <limits>
#include <utility>

#include <tessik/fonts/lookups.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/utf8.hpp>

#include "encoding_tables.hpp"

namespace tessik::font_embedding {

namespace {

// /Differences holds only codes and known glyph names, at least one name.
PdfResult<bool> differences_use_known_names(const pdf::Document& document, pdf::Array differences,
                                            const limits::SafetyLimits& limits)
{
    // An array of integers alone names no glyph and fails: [65 66] gives false, [65 /A] gives
    // true.
    bool any_name = false;
    for (const pdf::Object& element : differences) {
        const auto value = object_resolution::resolve_optional(document, element, limits.max_reference_depth);
        if (!value) {
            return std::unexpected(value.error());
        }
        // Stricter than differences_map, which skips a null element: here one null fails the whole
        // array.
        if (*value == nullptr) {
            return false;
        }
        // Any integer passes, whatever its range or place; this test is about the names.
        if ((*value)->as_integer()) {
            continue;
        }
        const auto name = (*value)->as_name();
        if (!name || !is_known_glyph_name(*name)) {
            return false;
        }
        any_name = true;
    }
    return any_name;
}

// The Unicode-cmap answer for the font's embedded TrueType program; true when the font embeds
// none (there is nothing for the names to disagree with).
PdfResult<bool> embedded_program_has_unicode_cmap(const pdf::Document& document, const pdf::Dictionary& font,
                                                  const limits::SafetyLimits& limits,
                                                  const UnicodeCmapTest& has_unicode_cmap)
{
    const auto descriptor = font_descriptor_dictionary(document, font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return true;
    }
    const auto program = descriptor_stream(document, **descriptor, "FontFile2", limits);
    if (!program) {
        return std::unexpected(program.error());
    }
    if (!*program) {
        return true;
    }
    // Reached with a /FontFile2 stream at hand, so the callback never has to deal with a missing
    // program.
    return has_unicode_cmap(**program);
}

}  // namespace

// A /Differences name wins over the base table, and a code found in neither has no name. The view
// of a /Differences name points into the map, so it must not outlive that map.
std::optional<std::string_view> SimpleFontEncoding::glyph_name(std::uint8_t code) const
{
    if (const auto found = differences().find(code); found != differences().end()) {
        return std::string_view(found->second);
    }
    if (base) {
        return font_encodings::glyph_name(*base, code);
    }
    return std::nullopt;
}

namespace {

// The map of one /Differences array, walked in order.
PdfResult<EncodingDifferences> differences_map(const pdf::Document& document, pdf::Array elements,
                                               const limits::SafetyLimits& limits)
{
    EncodingDifferences differences;
    std::optional<std::int64_t> code;  // undefined until the first integer
    for (const pdf::Object& element : elements) {
        const auto resolved = object_resolution::resolve_optional(document, element, limits.max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        // A null takes up no code: [65 /A null /B] maps 65 to A and 66 to B.
        if (*resolved == nullptr) {
            continue;
        }
        if (const auto integer = (*resolved)->as_integer()) {
            code = *integer;
            continue;
        }
        const auto name = (*resolved)->as_name();
        // A name before the first integer has no code to belong to and is dropped. Elements of
        // other types are passed over without advancing the code.
        if (!name || !code) {
            continue;
        }
        // Codes outside one byte are dropped but still counted, so [-1 /a /b] drops a and maps 0
        // to b. The range check must come before the cast, which would otherwise wrap 256 to 0.
        // When a code is named twice, the later name replaces the earlier one.
        if (*code >= 0 && *code <= 255) {
            differences.insert_or_assign(static_cast<std::uint8_t>(*code), utf8::decode_lossy(*name));
        }
        // Adding one to the largest integer would be signed overflow, which is undefined. The code
        // becomes unset instead, and names are dropped until the next integer.
        code = *code == std::numeric_limits<std::int64_t>::max() ? std::nullopt : std::optional(*code + 1);
    }
    return differences;
}

}  // namespace

// One empty map, made on the first call and shared from then on, lets callers hold a valid pointer
// without an allocation per font.
std::shared_ptr<const EncodingDifferences> no_differences()
{
    static const auto none = std::make_shared<const EncodingDifferences>();
    return none;
}

// Gives a map even when there is nothing to map: an absent /Differences, or one that is no array,
// yields the shared empty map rather than an error.
PdfResult<std::shared_ptr<const EncodingDifferences>> encoding_differences(const pdf::Document& document,
                                                                           const pdf::Dictionary& encoding,
                                                                           work_ledger::WorkLedger& work)
{
    const auto value = resolved_entry(document, encoding, "Differences", work.limits());
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto elements = *value == nullptr ? std::nullopt : (*value)->as_array();
    if (!elements) {
        return no_differences();
    }
    // The entry resolved to an array above, so find cannot return null here. The walk is passed as
    // a callable, leaving it to the memo whether it has to run.
    return work.memo().derived<object_memo::Derived::EncodingDifferences>(
        object_memo::Source::reached(*encoding.find("Differences"), **value),
        [&] { return differences_map(document, *elements, work.limits()); });
}

// Reduces /Encoding to one of three cases, with absent, null and wrongly typed values all ending
// as monostate. The name is handed on as a view, not as a copy.
PdfResult<EncodingEntry> font_encoding_entry(const pdf::Document& document, const pdf::Dictionary& font,
                                             const limits::SafetyLimits& limits)
{
    const auto value = resolved_entry(document, font, "Encoding", limits);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return std::monostate{};
    }
    if (const auto name = (*value)->as_name()) {
        return *name;
    }
    if (const auto dictionary = (*value)->as_dictionary()) {
        return *dictionary;
    }
    return std::monostate{};
}

// A name sets the base alone; a dictionary can set both the base and the differences. With
// neither, the default encoding is returned, which is a result and not an error.
PdfResult<SimpleFontEncoding> simple_font_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                                   work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    const auto entry = font_encoding_entry(document, font, limits);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    SimpleFontEncoding encoding;
    if (const auto* name = std::get_if<std::string_view>(&*entry)) {
        encoding.base = font_encodings::from_pdf_name(*name);
        return encoding;
    }
    const auto* dictionary = std::get_if<pdf::Dictionary>(&*entry);
    if (dictionary == nullptr) {
        return encoding;
    }
    const auto base_name = resolved_name(document, *dictionary, "BaseEncoding", limits);
    if (!base_name) {
        return std::unexpected(base_name.error());
    }
    // Without /BaseEncoding the base stays unset, so codes that /Differences leaves out get no
    // name. The font program's built-in encoding is not consulted.
    if (*base_name) {
        encoding.base = font_encodings::from_pdf_name(**base_name);
    }
    auto differences = encoding_differences(document, *dictionary, work);
    if (!differences) {
        return std::unexpected(differences.error());
    }
    encoding.shared_differences = std::move(*differences);
    return encoding;
}

// Builds the encoding anew on each call. For many texts in one font, build it once and use the
// overload that takes a SimpleFontEncoding, as ShownTextReader does.
PdfResult<std::vector<std::string>> type3_glyph_names(const pdf::Document& document, const pdf::Dictionary& font,
                                                      std::string_view shown_bytes, work_ledger::WorkLedger& work)
{
    const auto encoding = simple_font_encoding(document, font, work);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    return type3_glyph_names(*encoding, shown_bytes);
}

// Returns the names sorted and without repeats; codes that have no name add nothing.
std::vector<std::string> type3_glyph_names(const SimpleFontEncoding& encoding, std::string_view shown_bytes)
{
    // Each distinct byte is looked up once, however long the shown text, and a short text costs
    // its own bytes, not a pass over every code.
    std::bitset<256> shown;
    std::vector<std::string> names;
    for (const char byte : shown_bytes) {
        // Where char is signed, byte 0xE9 is negative and would turn into a huge index, making the
        // bitset throw. The cast gives 233.
        const auto code = static_cast<std::uint8_t>(byte);
        if (shown.test(code)) {
            continue;
        }
        shown.set(code);
        if (const auto name = encoding.glyph_name(code)) {
            names.emplace_back(*name);
        }
    }
    // Two codes can carry the same name, so distinct bytes do not ensure distinct names. unique
    // drops equal neighbours only, hence the sort first.
    std::ranges::sort(names);
    const auto [first, last] = std::ranges::unique(names);
    names.erase(first, last);
    return names;
}

PdfResult<TrueTypeEncoding> truetype_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                              const limits::SafetyLimits& limits,
                                              const UnicodeCmapTest& has_unicode_cmap)
{
    const auto entry = font_encoding_entry(document, font, limits);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    TrueTypeEncoding result;
    // A named encoding has no /Differences, so the other fields keep their defaults.
    if (const auto* name = std::get_if<std::string_view>(&*entry)) {
        result.name = *name;
        return result;
    }
    const auto* dictionary = std::get_if<pdf::Dictionary>(&*entry);
    if (dictionary == nullptr) {
        return result;
    }
    const auto base_name = resolved_name(document, *dictionary, "BaseEncoding", limits);
    if (!base_name) {
        return std::unexpected(base_name.error());
    }
    // Presence and compliance are separate answers: a /Differences that is an integer is present
    // and not compliant, while a missing one is absent and compliant.
    const auto has_differences =
        object_resolution::has_non_null_entry(document, *dictionary, "Differences", limits.max_reference_depth);
    if (!has_differences) {
        return std::unexpected(has_differences.error());
    }
    const auto compliant = differences_are_unicode_compliant(document, font, *dictionary, limits, has_unicode_cmap);
    if (!compliant) {
        return std::unexpected(compliant.error());
    }
    result.name = *base_name;
    result.has_differences = *has_differences;
    result.differences_compliant = *compliant;
    return result;
}

// Checks the names first and turns to the embedded program only when they pass.
PdfResult<bool> differences_are_unicode_compliant(const pdf::Document& document, const pdf::Dictionary& font,
                                                  const pdf::Dictionary& encoding,
                                                  const limits::SafetyLimits& limits,
                                                  const UnicodeCmapTest& has_unicode_cmap)
{
    const auto value = resolved_entry(document, encoding, "Differences", limits);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr || (*value)->is_null()) {
        return true;
    }
    const auto differences = (*value)->as_array();
    // An empty array fails, unlike a missing /Differences, which passes above.
    if (!differences || differences->empty()) {
        return false;
    }
    const auto known = differences_use_known_names(document, *differences, limits);
    // Passes on either the error or the false verdict unchanged.
    if (!known || !*known) {
        return known;
    }
    return embedded_program_has_unicode_cmap(document, font, limits, has_unicode_cmap);
}

// The binary search needs the table kept in sorted order; a name added out of place could be
// missed. The symbol table is tried last.
bool is_known_glyph_name(std::string_view name)
{
    return name == ".notdef" || std::ranges::binary_search(font_encodings::tables::encoded_glyph_names, name) ||
           is_symbol_glyph_name(name);
}

// Relies on a sorted table too.
bool is_symbol_glyph_name(std::string_view name)
{
    return std::ranges::binary_search(font_encodings::tables::symbol_glyph_names, name);
}

// Checks that the bytes are well-formed big-endian UTF-16: whole two-byte units, with each high
// surrogate followed directly by a low one. Empty input is refused.
bool valid_unicode_bytes(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() % 2 != 0) {
        return false;
    }
    const auto unit_at = [&](std::size_t position) {
        // Each byte is made unsigned before it is combined, so that no sign bits spill into the
        // unit: D8 3D gives 0xD83D.
        return static_cast<char16_t>(static_cast<std::uint8_t>(bytes[position]) << 8 |
                                     static_cast<std::uint8_t>(bytes[position + 1]));
    };
    const auto is_high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto is_low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (std::size_t position = 0; position < bytes.size(); position += 2) {
        const char16_t unit = unit_at(position);
        // The low half of a proper pair is consumed below, so one met here has no high half before
        // it.
        if (is_low(unit)) {
            return false;
        }
        if (is_high(unit)) {
            // Steps onto the second half, and the loop's own step then moves past it. For D8 3D DE
            // 00, position goes 0, 2, 4 and the pair is accepted; D8 3D alone reaches 2, the end,
            // and is refused.
            position += 2;
            if (position >= bytes.size() || !is_low(unit_at(position))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tessik::font_embedding
