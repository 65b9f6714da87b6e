/*
 * Works out which CIDs an embedded CIDFont program has glyphs for, and reads the two dictionary
 * entries that tie such a font to glyphs and encodings, CIDToGIDMap and CIDSystemInfo.
 * cid_font_program_cids picks the CFF or TrueType path by subtype, and both paths get parsed
 * programs through the CidFontPrograms passed in. The outer PdfResult carries errors from
 * resolving or decoding, while an inner nullopt means that no answer could be formed, which is not
 * the same as an empty set. CID 0 is left out of each set returned.
 */
#include <tessik/fonts/cid_fonts.hpp>

#include <algorithm>
#include <utility>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/streams.hpp>
#include <tessik/intake/object_resolution.hpp>

namespace tessik::font_embedding {

namespace {

// One past the largest CID does not fit the 16-bit CID type, so loops bounded by it count in
// std::uint32_t and narrow each CID only when it is stored.
constexpr std::uint32_t cid_count = fixed_ceilings::largest_cid + 1;

std::optional<std::string> string_bytes(const pdf::Object* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    return (*value).as_string().transform([](const pdf::String& text) { return std::string(text.bytes); });
}

PdfResult<std::optional<std::set<std::uint16_t>>> cff_program_cids(const pdf::Document& document,
                                                                   const pdf::Dictionary& descriptor,
                                                                   const limits::SafetyLimits& limits,
                                                                   CidFontPrograms& programs)
{
    const auto program = descriptor_stream(document, descriptor, "FontFile3", limits);
    if (!program) {
        return std::unexpected(program.error());
    }
    if (!*program) {
        return std::nullopt;
    }
    const auto subtype = resolved_name(document, (*program)->stream.dictionary(), "Subtype", limits);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (*subtype != "CIDFontType0C") {
        return std::nullopt;
    }
    auto cids = programs.cff_cids(*(*program)->source, (*program)->stream);
    // An error and a missing set pass through unchanged; only a real set loses CID 0, to agree
    // with the TrueType path, which starts at CID 1.
    if (cids && *cids) {
        (*cids)->erase(0);
    }
    return cids;
}

// The CIDs from 1 up to the glyph count (exclusive), within the CID space, whose glyph (the CID
// itself) the program holds.
std::set<std::uint16_t> identity_cids(const TrueTypeGlyphs& glyphs)
{
    std::set<std::uint16_t> cids;
    // With 300 glyphs the loop tries CIDs 1 to 299. A count of 0 or 1 leaves nothing after glyph
    // 0, and one above cid_count is cut there so that the cast below keeps the value.
    if (glyphs.glyph_count && *glyphs.glyph_count > 1) {
        const std::uint32_t end = std::min(*glyphs.glyph_count, cid_count);
        for (std::uint32_t cid = 1; cid < end; ++cid) {
            if (glyphs.holds(cid)) {
                cids.insert(cids.end(), static_cast<std::uint16_t>(cid));
            }
        }
    }
    return cids;
}

// The CIDs from 1 whose table entry is a glyph other than 0 that the program holds.
std::set<std::uint16_t> table_cids(const CidToGidMap& map, std::size_t table_size, const TrueTypeGlyphs& glyphs)
{
    std::set<std::uint16_t> cids;
    // Entries take two bytes and CID 0 is skipped, so the first useful entry is bytes 2 and 3.
    if (!glyphs.glyph_count || table_size < 4) {
        return cids;
    }
    // A last odd byte is half an entry and is dropped: 7 bytes count as 6, so CIDs 1 and 2 are
    // tried and CID 3 is not.
    const std::size_t even_size = table_size - table_size % 2;
    for (std::uint32_t cid = 1; cid < cid_count && 2 * std::size_t{cid} < even_size; ++cid) {
        const auto glyph = map.glyph_for(static_cast<std::uint16_t>(cid));
        if (glyph && *glyph != 0 && glyphs.holds(*glyph)) {
            cids.insert(cids.end(), static_cast<std::uint16_t>(cid));
        }
    }
    return cids;
}

PdfResult<std::optional<std::set<std::uint16_t>>> truetype_program_cids(const pdf::Document& document,
                                                                        const pdf::Dictionary& cid_font,
                                                                        const pdf::Dictionary& descriptor,
                                                                        const limits::SafetyLimits& limits,
                                                                        CidFontPrograms& programs)
{
    const auto program = descriptor_stream(document, descriptor, "FontFile2", limits);
    if (!program) {
        return std::unexpected(program.error());
    }
    if (!*program) {
        return std::nullopt;
    }
    const auto glyphs = programs.truetype_glyphs(*(*program)->source, (*program)->stream);
    if (!glyphs) {
        return std::unexpected(glyphs.error());
    }
    const pdf::Object* map_value = cid_font.find("CIDToGIDMap");
    // The map entry is dereferenced only below this check. Without a CIDToGIDMap key there is no
    // rule from CID to glyph, so the answer is unknown and not empty.
    if (!*glyphs || !object_resolution::contains_key(cid_font, "CIDToGIDMap")) {
        return std::nullopt;
    }
    const auto map = programs.cid_to_gid_map(*map_value);
    if (!map) {
        return std::unexpected(map.error());
    }
    if (std::holds_alternative<CidToGidMap::Identity>((*map)->value)) {
        return identity_cids(**glyphs);
    }
    if (const auto* table = std::get_if<CidToGidMap::Table>(&(*map)->value)) {
        return table_cids(**map, table->bytes.size(), **glyphs);
    }
    return std::nullopt;
}

}  // namespace

// Without a glyph count no glyph is held. When there are no descriptions to ask, being below the
// count is enough.
bool TrueTypeGlyphs::holds(std::uint32_t glyph) const
{
    return glyph_count && glyph < *glyph_count && (descriptions == nullptr || descriptions->described(glyph));
}

std::optional<std::uint16_t> CidToGidMap::glyph_for(std::uint16_t cid) const
{
    if (std::holds_alternative<Identity>(value)) {
        return cid;
    }
    const auto* table = std::get_if<Table>(&value);
    const std::size_t offset = 2 * std::size_t{cid};
    // Both bytes of the entry must exist: CID 3 needs bytes 6 and 7, so a 7-byte table gives
    // nullopt.
    if (table == nullptr || offset + 1 >= table->bytes.size()) {
        return std::nullopt;
    }
    // The high byte comes first: 0x01 0x80 gives 384. The casts to std::uint8_t keep bytes from
    // 0x80 up from turning negative where char is signed, which would set the high bits.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(table->bytes[offset]) << 8 |
                                      static_cast<std::uint8_t>(table->bytes[offset + 1]));
}

// Sorts the entry into Identity, Table or Unavailable. A value that resolves to nothing or has the
// wrong type becomes Unavailable, and only a failure to resolve or decode is an error. The table
// keeps whatever length the stream has, so its readers must check offsets themselves.
PdfResult<CidToGidMap> resolve_cid_to_gid_map(const pdf::Document& document, const pdf::Object& value,
                                              work_ledger::WorkLedger& work)
{
    const auto resolved = object_resolution::resolve_optional(document, value, work.limits().max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return CidToGidMap{CidToGidMap::Unavailable{}};
    }
    if ((*resolved)->is_name("Identity")) {
        return CidToGidMap{CidToGidMap::Identity{}};
    }
    const auto stream = (*resolved)->as_stream();
    if (!stream) {
        return CidToGidMap{CidToGidMap::Unavailable{}};
    }
    auto bytes = decode_font_stream(document, *stream, work);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return CidToGidMap{CidToGidMap::Table{std::move(*bytes)}};
}

// Judges only the kind of object, Identity name or stream, and does not decode the stream.
PdfResult<bool> valid_cid_to_gid_map(const pdf::Document& document, const pdf::Object& value,
                                     const limits::SafetyLimits& limits)
{
    const auto resolved = object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    return *resolved != nullptr && ((*resolved)->is_name("Identity") || (*resolved)->as_stream().has_value());
}

bool CidSystemInfo::matches_pdfa1(const CidSystemInfo& cmap) const
{
    return registry == cmap.registry && ordering == cmap.ordering;
}

// Fails when either side lacks a Supplement. With equal strings, a font at 6 matches a CMap at 4,
// but a font at 4 does not match a CMap at 6.
bool CidSystemInfo::matches_pdfa2_or_3(const CidSystemInfo& cmap) const
{
    // At least the CMap's, not equal to it: ISO 19005-2 6.2.11.3.1 and ISO 14289-1 7.21.3.1 ask
    // the CIDFont's Supplement to be greater than or equal to the CMap's. A later Supplement only
    // adds CIDs, so such a font still has every CID the CMap gives; writers commonly declare a
    // font's later Supplement over an older CMap, and equality would fail those conforming files.
    return matches_pdfa1(cmap) && supplement && cmap.supplement && *supplement >= *cmap.supplement;
}

PdfResult<std::optional<CidSystemInfo>> cid_system_info(const pdf::Document& document,
                                                        const pdf::Dictionary& dictionary,
                                                        const limits::SafetyLimits& limits)
{
    const auto value = resolved_entry(document, dictionary, "CIDSystemInfo", limits);
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto info = *value == nullptr ? std::nullopt : (*value)->as_dictionary();
    if (!info) {
        return std::nullopt;
    }
    const auto registry = resolved_entry(document, *info, "Registry", limits);
    if (!registry) {
        return std::unexpected(registry.error());
    }
    const auto ordering = resolved_entry(document, *info, "Ordering", limits);
    if (!ordering) {
        return std::unexpected(ordering.error());
    }
    auto registry_bytes = string_bytes(*registry);
    auto ordering_bytes = string_bytes(*ordering);
    if (!registry_bytes || !ordering_bytes) {
        return std::nullopt;
    }
    // Supplement may stay empty without losing the other two: matches_pdfa1 can still use the
    // result, while matches_pdfa2_or_3 then fails.
    std::optional<std::int64_t> supplement;
    if (const pdf::Object* entry = info->find("Supplement")) {
        const auto integer = resolved_integer(document, limits, *entry);
        if (!integer) {
            return std::unexpected(integer.error());
        }
        supplement = *integer;
    }
    return CidSystemInfo{
        .registry = std::move(*registry_bytes), .ordering = std::move(*ordering_bytes), .supplement = supplement};
}

// The descriptor is fetched before the subtype is looked at, so its errors are reported for any
// subtype. Only the TrueType path needs cid_font, because it must translate CIDs through
// CIDToGIDMap; the CFF path takes its CIDs from the program itself. Another subtype gives nullopt.
PdfResult<std::optional<std::set<std::uint16_t>>> cid_font_program_cids(const pdf::Document& document,
                                                                        const pdf::Dictionary& cid_font,
                                                                        std::string_view subtype,
                                                                        const limits::SafetyLimits& limits,
                                                                        CidFontPrograms& programs)
{
    const auto descriptor = font_descriptor_dictionary(document, cid_font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return std::nullopt;
    }
    if (subtype == "CIDFontType0") {
        return cff_program_cids(document, **descriptor, limits, programs);
    }
    if (subtype == "CIDFontType2") {
        return truetype_program_cids(document, cid_font, **descriptor, limits, programs);
    }
    return std::nullopt;
}

}  // namespace tessik::font_embedding
