// The opened CFF font and what the glyph checks take from it: names, encoding and CID lookups
// collected once per program, and glyph widths.
#include <tessik/fonts/cff_program.hpp>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/utf8.hpp>

#include "cff_standard_data.hpp"
#include "font_bytes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessik::font_embedding {

namespace {

using detail::read_u16;
using detail::read_u8;
using detail::sub_bytes;

// Only 256 Font DICTs can be selected (FDSelect stores a byte), so no more are read.
constexpr std::size_t max_selectable_font_dicts = fixed_ceilings::cff_font_dicts;
// Used when the Top DICT gives no FontMatrix operand. Widths are multiplied by the scale and then
// by 1000, so with this value an advance of 500 stays about 500.
constexpr double default_font_matrix_scale = 0.001;

// The numbers are the charset operands themselves: read_charset casts an offset of 0 to 2 straight
// to this type, so they must not be renumbered.
enum class PredefinedCharset { IsoAdobe = 0, Expert = 1, ExpertSubset = 2 };

// Operand `index` of a DICT entry as a byte offset or size, the conversion cff_dict_offset uses.
std::optional<std::size_t> operand_as_offset(const std::vector<double>& operands, std::size_t index)
{
    if (index >= operands.size()) {
        return std::nullopt;
    }
    // Truncation comes before the range check, so 12.9 becomes 12 and -0.5 becomes zero and
    // passes. The check is written as a negation so that NaN, for which both comparisons are
    // false, is refused before the cast.
    const double value = std::trunc(operands[index]);
    if (!(value >= 0 && value <= 4294967295.0)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

double first_operand_or(const CffDict& dict, std::uint16_t key, double fallback)
{
    // A key that is absent and a key with no operands are treated alike.
    const auto found = dict.find(key);
    return found == dict.end() || found->second.empty() ? fallback : found->second.front();
}

// The Private DICT a Top or Font DICT points to (size and offset operands) and where it starts.
struct PrivateDict {
    CffDict dict;
    // Kept beside the entries because the Subrs operand is relative to this position, not to the
    // start of the font.
    std::size_t offset = 0;
};

std::optional<PrivateDict> read_private_dict(CffBytes bytes, const CffDict& font_dict)
{
    const auto found = font_dict.find(cff_key::private_dict);
    if (found == font_dict.end()) {
        return std::nullopt;
    }
    // Operand 0 is the size and operand 1 the offset. A missing or out-of-range operand means
    // there is no Private DICT.
    const auto size = operand_as_offset(found->second, 0);
    const auto offset = operand_as_offset(found->second, 1);
    if (!size || !offset) {
        return std::nullopt;
    }
    const auto private_bytes = sub_bytes(bytes, *offset, *size);
    if (!private_bytes) {
        return std::nullopt;
    }
    return PrivateDict{cff_dict(*private_bytes), *offset};
}

// Yields none when the Private DICT cannot be read or names local subroutines that cannot be read.
// A Private DICT without a Subrs entry still succeeds, with no local subroutines.
std::optional<CffSubfont> read_subfont(CffBytes bytes, const CffDict& font_dict)
{
    const auto private_dict = read_private_dict(bytes, font_dict);
    if (!private_dict) {
        return std::nullopt;
    }
    CffSubfont subfont;
    subfont.default_width_x = first_operand_or(private_dict->dict, cff_key::default_width_x, 0);
    subfont.nominal_width_x = first_operand_or(private_dict->dict, cff_key::nominal_width_x, 0);
    // Local subroutines sit at an offset from the start of the Private DICT.
    if (const auto subrs = cff_dict_offset(private_dict->dict, cff_key::subrs)) {
        // A Private DICT at 1000 with a Subrs operand of 50 puts the INDEX at 1050. If it cannot
        // be read the whole subfont is refused, so no charstring is evaluated with its subroutines
        // missing.
        const auto local = cff_index(bytes, private_dict->offset + *subrs);
        if (!local) {
            return std::nullopt;
        }
        subfont.local_subroutines = std::move(local->entries);
    }
    return subfont;
}

std::optional<std::uint16_t> predefined_charset_value(PredefinedCharset charset, GlyphId glyph)
{
    switch (charset) {
    case PredefinedCharset::IsoAdobe:
        if (glyph < detail::cff_iso_adobe_charset_size) {
            // In this charset the value equals the glyph number, so only the length of the range
            // is needed.
            return static_cast<std::uint16_t>(glyph);
        }
        return std::nullopt;
    case PredefinedCharset::Expert:
        if (glyph < detail::cff_expert_charset_sids.size()) {
            return detail::cff_expert_charset_sids[glyph];
        }
        return std::nullopt;
    case PredefinedCharset::ExpertSubset:
        if (glyph < detail::cff_expert_subset_charset_sids.size()) {
            return detail::cff_expert_subset_charset_sids[glyph];
        }
        return std::nullopt;
    }
    // Reached only for a value outside the enumerators, which read_charset does not pass.
    return std::nullopt;
}

// The charset value of every glyph; glyph 0 is always .notdef (value 0). Values that the data
// does not reach stay empty.
std::optional<std::vector<std::optional<std::uint16_t>>> read_charset(CffBytes bytes, const CffDict& top,
                                                                      std::size_t glyph_count)
{
    // A missing charset entry counts as operand 0, the IsoAdobe charset. An entry that is present
    // but gives no offset fails the whole charset instead.
    const auto charset_offset = top.contains(cff_key::charset) ? cff_dict_offset(top, cff_key::charset) : 0;
    if (!charset_offset) {
        return std::nullopt;
    }
    const std::size_t offset = *charset_offset;
    std::vector<std::optional<std::uint16_t>> values(glyph_count);
    // Operands 0 to 2 select a predefined charset and are not positions in the bytes. Glyphs past
    // the end of the chosen table get no value.
    if (offset <= 2) {
        const auto charset = static_cast<PredefinedCharset>(offset);
        for (GlyphId glyph = 0; glyph < glyph_count; ++glyph) {
            values[glyph] = predefined_charset_value(charset, glyph);
        }
        return values;
    }
    const auto format = read_u8(bytes, offset);
    if (!format || *format > 2) {
        return std::nullopt;
    }
    // The data holds nothing for glyph 0, so its value is set here and both loops below start at
    // glyph 1.
    if (glyph_count > 0) {
        values[0] = 0;
    }
    std::size_t position = offset + 1;
    GlyphId glyph = 1;
    if (*format == 0) {
        for (; glyph < glyph_count; ++glyph, position += 2) {
            values[glyph] = read_u16(bytes, position);
        }
        return values;
    }
    // Formats 1 and 2: ranges of consecutive values, the range length a byte or a u16.
    const std::size_t left_size = *format == 1 ? 1 : 2;
    // Data that ends inside a range stops the loop but keeps the values assigned so far; the
    // remaining glyphs stay empty.
    while (glyph < glyph_count) {
        const auto first = read_u16(bytes, position);
        const auto left = detail::read_big_endian(bytes, position + 2, left_size);
        if (!first || !left) {
            break;
        }
        position += 2 + left_size;
        // The stored count leaves out the first glyph, hence the <=: first 34 with left 2 gives
        // 34, 35 and 36 to three glyphs. The glyph_count test keeps a range that is too long from
        // writing past the vector.
        for (std::uint32_t step = 0; step <= *left && glyph < glyph_count; ++step, ++glyph) {
            // Summed in 32 bits so that a value past 0xffff is seen and not wrapped. With first
            // 0xfffe and left 3, two glyphs get values and the next two stay empty, though they
            // still use up their glyph numbers.
            const std::uint32_t value = *first + step;
            if (value <= 0xffff) {
                values[glyph] = static_cast<std::uint16_t>(value);
            }
        }
    }
    return values;
}

CffEncoding read_encoding(CffBytes bytes, const CffDict& top, bool cid_keyed, std::size_t glyph_count)
{
    CffEncoding encoding;
    if (cid_keyed) {
        return encoding;
    }
    // A missing Encoding entry counts as operand 0, the Standard encoding. An entry that gives no
    // offset leaves the encoding as constructed.
    const auto offset = top.contains(cff_key::encoding) ? cff_dict_offset(top, cff_key::encoding) : std::size_t{0};
    if (!offset) {
        return encoding;
    }
    if (*offset <= 1) {
        encoding.kind = *offset == 0 ? CffEncodingKind::Standard : CffEncodingKind::Expert;
        return encoding;
    }
    const auto format_byte = read_u8(bytes, *offset);
    // The low seven bits are the format and the top bit says that supplements follow, so 0x81 is
    // format 1 with supplements.
    if (!format_byte || (*format_byte & 0x7f) > 1) {
        return encoding;
    }
    encoding.kind = CffEncodingKind::Custom;
    // Codes past 255 and glyphs the font does not have are dropped here, so the loops need no
    // checks of their own. A code assigned twice keeps the later glyph.
    const auto assign = [&](std::size_t code, GlyphId glyph) {
        if (code < 256 && glyph < glyph_count) {
            encoding.custom_glyphs[code] = glyph;
        }
    };
    std::size_t position = *offset + 1;
    // A count byte beyond the data reads as 0, which leaves a Custom encoding with no codes.
    const std::uint8_t count = read_u8(bytes, position).value_or(0);
    ++position;
    GlyphId glyph = 1;
    if ((*format_byte & 0x7f) == 0) {
        for (std::size_t index = 0; index < count; ++index, ++position, ++glyph) {
            const auto code = read_u8(bytes, position);
            if (!code) {
                // The codes read so far are kept. Supplements would start after the missing bytes,
                // so they are not looked for.
                return encoding;
            }
            assign(*code, glyph);
        }
    } else {
        for (std::size_t range = 0; range < count; ++range, position += 2) {
            const auto first = read_u8(bytes, position);
            const auto left = read_u8(bytes, position + 1);
            if (!first || !left) {
                return encoding;
            }
            // The count leaves out the first code, as in the charset ranges. With first 250 and
            // left 10, codes 250 to 255 are assigned and 256 to 260 dropped, while glyph still
            // moves on by 11. The wide step type lets the loop end when left is 255.
            for (std::size_t step = 0; step <= *left; ++step, ++glyph) {
                assign(std::size_t{*first} + step, glyph);
            }
        }
    }
    // Both loops leave position just past their last entry, which is where the supplement count
    // sits.
    if ((*format_byte & 0x80) != 0) {
        const std::uint8_t supplements = read_u8(bytes, position).value_or(0);
        ++position;
        for (std::size_t index = 0; index < supplements; ++index, position += 3) {
            const auto code = read_u8(bytes, position);
            const auto sid = read_u16(bytes, position + 1);
            if (!code || !sid) {
                break;
            }
            // Stored as a SID because the charset is not at hand here; glyphs_by_byte turns it
            // into a glyph.
            encoding.supplements.push_back({*code, *sid});
        }
    }
    return encoding;
}

// A 16.16 fixed value of a DICT or charstring number, none when it does not fit.
std::optional<std::int64_t> to_fixed(double value)
{
    const double scaled = std::round(value * 65536.0);
    // The negated test also refuses NaN and infinity. The limit lies below 2^53, so the scaled
    // double is an exact integer, and the sum of two such values fits in 64 bits. For example,
    // 500.5 becomes 32800768.
    if (!(std::abs(scaled) < 9.0e15)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(scaled);
}

}  // namespace

// ---------------------------------------------------------------- CffFont

std::optional<CffFont> CffFont::open(CffBytes bytes)
{
    const auto major_version = read_u8(bytes, 0);
    const auto header_size = read_u8(bytes, 2);
    // A missing first byte also compares unequal to 1, so empty input is refused here.
    if (major_version != 1 || !header_size || *header_size < 4 || bytes.size() < 4) {
        return std::nullopt;
    }
    // The Name, Top DICT, String and global subroutine INDEXes lie back to back: each starts at
    // the next_offset of the one before, so they have to be read in this order.
    const auto names = cff_index(bytes, *header_size);
    if (!names || names->entries.empty()) {
        return std::nullopt;
    }
    const auto top_dicts = cff_index(bytes, names->next_offset);
    if (!top_dicts || top_dicts->entries.empty()) {
        return std::nullopt;
    }
    auto strings = cff_index(bytes, top_dicts->next_offset);
    if (!strings) {
        return std::nullopt;
    }
    CffFont font;
    font.bytes_ = bytes;
    font.name_index_offset_ = *header_size;
    // Only the first Top DICT is used, whatever the number of fonts named.
    font.top_dict_ = cff_dict(top_dicts->entries.front());
    const auto charstrings_offset = cff_dict_offset(font.top_dict_, cff_key::char_strings);
    auto charstrings = charstrings_offset ? cff_index(bytes, *charstrings_offset) : std::nullopt;
    if (!charstrings) {
        return std::nullopt;
    }
    // Unlike the INDEXes above, unreadable global subroutines do not fail the font; the list just
    // stays empty.
    if (auto global = cff_index(bytes, strings->next_offset)) {
        font.global_subroutines_ = std::move(global->entries);
    }
    font.strings_ = std::move(strings->entries);
    font.charstrings_ = std::move(charstrings->entries);
    // Set before the calls below: read_encoding is given this flag and read_font_dicts tests it.
    font.cid_keyed_ = font.top_dict_.contains(cff_key::ros);
    // An unreadable charset does not fail the opening either. charset_value then gives none for
    // each glyph, and ParsedCffProgram::of refuses a font without a charset.
    font.charset_ = read_charset(bytes, font.top_dict_, font.glyph_count());
    font.encoding_ = read_encoding(bytes, font.top_dict_, font.cid_keyed_, font.glyph_count());
    font.read_font_dicts();
    return font;
}

void CffFont::read_font_dicts()
{
    const auto fd_array_offset = cff_dict_offset(top_dict_, cff_key::fd_array);
    // A name-keyed font, or a CID-keyed one whose FDArray cannot be read, gets its Top DICT as the
    // only Font DICT. Index 0 then leads to the Private DICT that the Top DICT names.
    const auto fd_array = cid_keyed_ && fd_array_offset ? cff_index(bytes_, *fd_array_offset) : std::nullopt;
    if (!fd_array) {
        font_dicts_.push_back(top_dict_);
    } else {
        const std::size_t count = std::min(fd_array->entries.size(), max_selectable_font_dicts);
        for (std::size_t index = 0; index < count; ++index) {
            font_dicts_.push_back(cff_dict(fd_array->entries[index]));
        }
        // FDSelect is read only once the FDArray has been, so a font with a table also has the
        // Font DICTs it selects from. CffCidWidths::of relies on this.
        if (const auto fd_select_offset = cff_dict_offset(top_dict_, cff_key::fd_select)) {
            fd_select_ = cff_fd_select_table(bytes_, *fd_select_offset, glyph_count());
        }
    }
    // One unread slot for each Font DICT, filled on demand by subfont(). The two vectors must stay
    // the same length, since subfont() checks an index against one and uses it in both.
    subfonts_.resize(font_dicts_.size());
}

// None can mean that there is no charset, that the glyph is past its end, or that the data gave
// this glyph no value.
std::optional<std::uint16_t> CffFont::charset_value(GlyphId glyph) const
{
    if (!charset_ || glyph >= charset_->size()) {
        return std::nullopt;
    }
    return (*charset_)[glyph];
}

std::optional<std::string_view> CffFont::sid_string(std::uint32_t sid) const
{
    if (sid < detail::cff_standard_string_count) {
        return detail::cff_standard_strings[sid];
    }
    // SIDs below the standard count come from the fixed table, and the first one past it is entry
    // 0 of the String INDEX. The return above keeps the subtraction from wrapping.
    const std::size_t index = sid - detail::cff_standard_string_count;
    if (index >= strings_.size()) {
        return std::nullopt;
    }
    const CffBytes entry = strings_[index];
    return std::string_view(reinterpret_cast<const char*>(entry.data()), entry.size());
}

// One past the last SID that has a string; FirstGlyphs and name_glyphs size their tables by it.
std::size_t CffFont::sid_limit() const
{
    return detail::cff_standard_string_count + strings_.size();
}

// Only the first matrix operand is taken. None tells the caller that the font gives no scale, and
// the caller picks the default.
std::optional<double> CffFont::font_matrix_scale() const
{
    const auto found = top_dict_.find(cff_key::font_matrix);
    if (found == top_dict_.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.front();
}

std::optional<std::uint8_t> CffFont::fd_index(GlyphId glyph) const
{
    if (!fd_select_ || glyph >= fd_select_->size()) {
        return std::nullopt;
    }
    return (*fd_select_)[glyph];
}

const CffSubfont* CffFont::subfont(std::size_t index) const
{
    if (index >= subfonts_.size()) {
        return nullptr;
    }
    // The outer optional says whether the Font DICT was tried, the inner one whether it could be
    // read. A failure is therefore remembered and not repeated. The returned pointer refers to
    // this cache slot, so it must not outlive the font.
    if (!subfonts_[index]) {
        subfonts_[index].emplace(read_subfont(bytes_, font_dicts_[index]));
    }
    return *subfonts_[index] ? &**subfonts_[index] : nullptr;
}

std::optional<CffBytes> CffFont::charstring(GlyphId glyph) const
{
    if (glyph >= charstrings_.size()) {
        return std::nullopt;
    }
    return charstrings_[glyph];
}

// The budget is passed by reference to the evaluator, so a caller can share one budget between
// many glyphs. Any step that cannot be completed gives none, not a guessed width.
std::optional<std::uint16_t> cff_type1_glyph_width(const CffFont& cff, GlyphId glyph, std::size_t& operation_budget)
{
    const auto charstring = cff.charstring(glyph);
    if (!charstring) {
        return std::nullopt;
    }
    std::size_t subfont_index = 0;
    // Without an FDSelect index 0 is used. With one, a glyph that has no entry gets no width and
    // does not fall back to index 0.
    if (cff.has_fd_select()) {
        const auto fd = cff.fd_index(glyph);
        if (!fd) {
            return std::nullopt;
        }
        subfont_index = *fd;
    }
    const CffSubfont* subfont = cff.subfont(subfont_index);
    if (subfont == nullptr) {
        return std::nullopt;
    }
    const auto evaluation =
        evaluate_type2_charstring_width(*charstring, cff.global_subroutines(), subfont->local_subroutines, operation_budget);
    if (!evaluation) {
        return std::nullopt;
    }
    // The advance is exact in 16.16 fixed point; its whole part (toward zero) is the width.
    std::optional<std::int64_t> advance;
    // A width in the charstring is a difference from the nominal width: nominal 600 with operand
    // -50 gives 550. A charstring without one takes the default width as it is.
    if (evaluation->width_operand) {
        const auto nominal = to_fixed(subfont->nominal_width_x);
        const auto operand = to_fixed(*evaluation->width_operand);
        if (nominal && operand) {
            advance = *nominal + *operand;
        }
    } else {
        advance = to_fixed(subfont->default_width_x);
    }
    if (!advance) {
        return std::nullopt;
    }
    // Integer division drops the fraction toward zero, so 65535.9 gives 65535 and -0.5 gives 0,
    // which passes. An advance of -1 or 65536 gives none.
    const std::int64_t whole = *advance / 65536;
    if (whole < 0 || whole > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(whole);
}

// Each call starts with a full default budget, so nothing carries over between glyphs.
std::optional<std::uint16_t> cff_type1_glyph_width(const CffFont& cff, GlyphId glyph)
{
    std::size_t budget = default_charstring_operation_budget;
    return cff_type1_glyph_width(cff, glyph, budget);
}

// The width in thousandths of text space, computed from the whole-unit advance, so its fraction is
// already gone. An advance of 1024 with a scale of 1/2048 gives 500.
std::optional<double> cff_type1_glyph_text_width(const CffFont& cff, GlyphId glyph, std::size_t& operation_budget)
{
    const auto advance = cff_type1_glyph_width(cff, glyph, operation_budget);
    if (!advance) {
        return std::nullopt;
    }
    return static_cast<double>(*advance) * cff.font_matrix_scale().value_or(default_font_matrix_scale) * 1000.0;
}

// ---------------------------------------------------------------- ParsedCffProgram

namespace {

// The first glyph of each charset value, for the encodings that name glyphs by SID: a table by
// value up to the last SID that names a string (so no longer than the String INDEX the bytes
// hold), and the rare values past it sorted by value and then glyph.
class FirstGlyphs {
public:
    explicit FirstGlyphs(const CffFont& font) : by_value_(font.sid_limit())
    {
        for (GlyphId glyph = 0; glyph < font.glyph_count(); ++glyph) {
            const auto value = font.charset_value(glyph);
            if (!value) {
                continue;
            }
            if (*value < by_value_.size()) {
                // Glyphs come in ascending order, so the first to claim a value is the lowest. If
                // glyphs 5 and 9 share value 34, glyph 5 stays.
                if (!by_value_[*value]) {
                    by_value_[*value] = glyph;
                }
            } else {
                beyond_.emplace_back(*value, glyph);
            }
        }
        // of() searches this list by halves, so it has to be sorted before the first lookup.
        std::sort(beyond_.begin(), beyond_.end());
    }

    std::optional<GlyphId> of(std::uint16_t value) const
    {
        if (value < by_value_.size()) {
            return by_value_[value];
        }
        // Glyph 0 is the smallest partner a value can have, so the search lands on the first pair
        // with this value, which holds its lowest glyph.
        const auto found = std::lower_bound(beyond_.begin(), beyond_.end(), std::pair<std::uint16_t, GlyphId>{value, 0});
        return found == beyond_.end() || found->first != value ? std::nullopt : std::optional<GlyphId>(found->second);
    }

private:
    std::vector<std::optional<GlyphId>> by_value_;
    std::vector<std::pair<std::uint16_t, GlyphId>> beyond_;
};

// Maps each byte code to a glyph: first through the font's own encoding, then through the Standard
// encoding for the codes it leaves open.
std::array<std::optional<GlyphId>, 256> glyphs_by_byte(const CffFont& font)
{
    const FirstGlyphs first_glyphs(font);
    const auto glyph_of_sid = [&](std::uint16_t sid) { return first_glyphs.of(sid); };
    const CffEncoding& encoding = font.encoding();
    auto custom = encoding.custom_glyphs;
    for (const auto& supplement : encoding.supplements) {
        // A supplement only fills a code that has no glyph yet. If its SID belongs to no glyph the
        // code stays open, and a later supplement for the same code can still fill it.
        if (!custom[supplement.code]) {
            custom[supplement.code] = glyph_of_sid(supplement.sid);
        }
    }
    std::array<std::optional<GlyphId>, 256> glyphs{};
    for (std::size_t code = 0; code < 256; ++code) {
        std::optional<GlyphId> glyph;
        if (encoding.kind == CffEncodingKind::Expert) {
            glyph = glyph_of_sid(detail::cff_expert_encoding_sids[code]);
        } else if (encoding.kind == CffEncodingKind::Custom) {
            glyph = custom[code];
        }
        // With the Standard kind this lookup does all the work, as neither branch above sets a
        // glyph.
        glyphs[code] = glyph ? glyph : glyph_of_sid(detail::cff_standard_encoding_sids[code]);
    }
    return glyphs;
}

// The names of a name-keyed font's glyphs. Each SID's name is checked and hashed once, however
// many glyphs repeat it; a repeat only moves the name to its later glyph. SIDs past the strings
// name nothing, so the table by SID is no longer than the String INDEX the bytes hold.
void name_glyphs(const CffFont& font, ParsedCffProgram& program)
{
    struct SidName {
        bool read = false;
        std::string_view name;
        GlyphId* glyph = nullptr;  // the name's entry in glyph_by_name, when it is a name
    };
    std::vector<SidName> names_by_sid(font.sid_limit());
    program.glyph_by_name.reserve(font.glyph_count());
    for (GlyphId glyph = 0; glyph < font.glyph_count(); ++glyph) {
        const auto sid = font.charset_value(glyph);
        if (!sid || *sid >= names_by_sid.size()) {
            continue;
        }
        SidName& known = names_by_sid[*sid];
        if (!known.read) {
            // Set before the name is checked, so a SID with no valid name is not tried again; its
            // glyph pointer stays null.
            known.read = true;
            const auto name = font.sid_string(*sid);
            if (name && utf8::is_valid(*name)) {
                // Two SIDs can spell the same name; both then point to one entry. The pointer is
                // used in later rounds, so entries must not move as names are added. At most one
                // name is added per glyph, which the reserve above allows for.
                known = {true, *name, &program.glyph_by_name.insert_or_assign(*name, glyph).first->second};
            }
        }
        if (known.glyph != nullptr) {
            // Each glyph keeps its name, but the name leads to the last glyph that has it: if
            // glyphs 4 and 9 are both named A, looking up A gives 9. The encoding lookups, in
            // contrast, take the first glyph.
            program.glyph_names[glyph] = known.name;
            *known.glyph = glyph;
        }
    }
}

}  // namespace

std::optional<ParsedCffProgram> ParsedCffProgram::parse(CffBytes bytes)
{
    const auto font = CffFont::open(bytes);
    return font ? of(*font) : std::nullopt;
}

std::optional<ParsedCffProgram> ParsedCffProgram::of(const CffFont& font)
{
    if (!font.has_charset()) {
        return std::nullopt;
    }
    ParsedCffProgram program;
    // name_glyphs writes by glyph number and does not grow the vector, so it is sized first. In a
    // CID-keyed font the entries stay as they are created here.
    program.glyph_names.resize(font.glyph_count());
    if (font.is_cid_keyed()) {
        for (GlyphId glyph = 0; glyph < font.glyph_count(); ++glyph) {
            if (const auto cid = font.charset_value(glyph)) {
                // try_emplace leaves an existing entry alone, so a CID that several glyphs share
                // leads to the lowest of them.
                program.glyph_by_cid.try_emplace(*cid, glyph);
            }
        }
    } else {
        name_glyphs(font, program);
    }
    program.glyph_by_byte = glyphs_by_byte(font);
    return program;
}

// ---------------------------------------------------------------- CID-keyed widths

CffCidWidths CffCidWidths::read(CffBytes bytes)
{
    CffCidWidths widths;
    // The Name INDEX is taken at offset 4 whatever the header says.
    const auto names = cff_index(bytes, 4);
    const auto top_dicts = names ? cff_index(bytes, names->next_offset) : std::nullopt;
    // The early returns hand back an object with an empty width cache, for which width() gives
    // none for any glyph.
    if (!top_dicts || top_dicts->entries.empty()) {
        return widths;
    }
    const CffDict top = cff_dict(top_dicts->entries.front());
    const auto charstrings_offset = cff_dict_offset(top, cff_key::char_strings);
    auto charstrings = charstrings_offset ? cff_index(bytes, *charstrings_offset) : std::nullopt;
    const auto fd_array_offset = cff_dict_offset(top, cff_key::fd_array);
    auto fd_array = fd_array_offset ? cff_index(bytes, *fd_array_offset) : std::nullopt;
    const auto fd_select_offset = cff_dict_offset(top, cff_key::fd_select);
    if (!charstrings || !fd_array || !fd_select_offset) {
        return widths;
    }
    widths.bytes_ = bytes;
    widths.charstrings_ = std::move(charstrings->entries);
    widths.fd_by_glyph_ = cff_fd_select_table(bytes, *fd_select_offset, widths.charstrings_.size());
    const std::size_t font_dict_count = std::min(fd_array->entries.size(), max_selectable_font_dicts);
    for (std::size_t index = 0; index < font_dict_count; ++index) {
        widths.font_dicts_.push_back(cff_dict(fd_array->entries[index]));
    }
    widths.scale_ = first_operand_or(top, cff_key::font_matrix, default_font_matrix_scale);
    // The caches run parallel to the Font DICTs and the charstrings. width() and private_widths()
    // check a single length and then index both, so the sizes must match.
    widths.private_widths_.resize(widths.font_dicts_.size());
    widths.widths_.resize(widths.charstrings_.size());
    return widths;
}

// Reuses what an opened font has already parsed, and reads the bytes again only when read() might
// see them differently: a Name INDEX not at offset 4, or no FDSelect table.
CffCidWidths CffCidWidths::of(const CffFont& font)
{
    // An opened font has an FDSelect only when it read its FDArray and the Top DICT names both,
    // which is what read() requires besides the CharStrings every opened font has.
    if (font.name_index_offset() != 4 || font.fd_select_table() == nullptr) {
        return read(font.bytes());
    }
    CffCidWidths widths;
    widths.bytes_ = font.bytes();
    widths.charstrings_.assign(font.charstrings().begin(), font.charstrings().end());
    widths.fd_by_glyph_ = *font.fd_select_table();
    widths.font_dicts_.assign(font.font_dicts().begin(), font.font_dicts().end());
    widths.scale_ = first_operand_or(font.top_dict(), cff_key::font_matrix, default_font_matrix_scale);
    widths.private_widths_.resize(widths.font_dicts_.size());
    widths.widths_.resize(widths.charstrings_.size());
    return widths;
}

std::optional<CffCidWidths::PrivateWidths> CffCidWidths::private_widths(std::uint8_t fd) const
{
    // FDSelect can name any byte value, including one past the Font DICTs that were read.
    if (fd >= font_dicts_.size()) {
        return std::nullopt;
    }
    // Tried and readable are kept apart by two optionals, as in CffFont::subfont, so a broken
    // Private DICT is read once. Local subroutines are not read here, so a bad Subrs entry does
    // not cost the font its widths.
    if (!private_widths_[fd]) {
        const auto private_dict = read_private_dict(bytes_, font_dicts_[fd]);
        std::optional<PrivateWidths> widths;
        if (private_dict) {
            widths = PrivateWidths{first_operand_or(private_dict->dict, cff_key::default_width_x, 0),
                                   first_operand_or(private_dict->dict, cff_key::nominal_width_x, 0)};
        }
        private_widths_[fd].emplace(widths);
    }
    return *private_widths_[fd];
}

std::optional<double> CffCidWidths::read_width(std::uint16_t glyph) const
{
    const auto fd = glyph < fd_by_glyph_.size() ? fd_by_glyph_[glyph] : std::nullopt;
    const auto widths = fd ? private_widths(*fd) : std::nullopt;
    if (!widths) {
        return std::nullopt;
    }
    // charstrings_ is indexed without a check here: width() has already tested the glyph against
    // widths_, which has the same length.
    const auto width = cff_charstring_width(charstrings_[glyph], widths->nominal_width, widths->default_width);
    if (!width) {
        return std::nullopt;
    }
    // The scale is applied to the width as returned, without the cut to whole units made in
    // cff_type1_glyph_width.
    return *width * scale_ * 1000.0;
}

std::optional<double> CffCidWidths::width(std::uint16_t glyph) const
{
    if (glyph >= widths_.size()) {
        return std::nullopt;
    }
    // A glyph without a width is remembered as well, so asking again does not evaluate its
    // charstring a second time.
    if (!widths_[glyph]) {
        widths_[glyph].emplace(read_width(glyph));
    }
    return *widths_[glyph];
}

// Parses the font's tables on each call; for many glyphs of one font, keep a CffCidWidths and use
// its caches.
std::optional<double> cff_cid_glyph_width(CffBytes bytes, std::uint16_t glyph)
{
    return CffCidWidths::read(bytes).width(glyph);
}

}  // namespace tessik::font_embedding
