#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tessik/fonts/charstring.hpp>
#include <tessik/fonts/glyph_id.hpp>

// Reader of embedded CFF font programs (/FontFile3 with /Subtype /Type1C or /CIDFontType0C).
// Nothing here fails on damaged data: a program that cannot be read gives no result, a glyph
// without a readable width gives no width, and no read goes outside the given bytes.
namespace tessik::font_embedding {

using CffBytes = std::span<const std::uint8_t>;

// DICT operator keys: one-byte operators are their byte, escaped operators (12 b) are 1200 + b.
namespace cff_key {
inline constexpr std::uint16_t charset = 15;
inline constexpr std::uint16_t encoding = 16;
inline constexpr std::uint16_t char_strings = 17;
inline constexpr std::uint16_t private_dict = 18;
inline constexpr std::uint16_t subrs = 19;
inline constexpr std::uint16_t default_width_x = 20;
inline constexpr std::uint16_t nominal_width_x = 21;
inline constexpr std::uint16_t font_matrix = 1207;
inline constexpr std::uint16_t ros = 1230;
inline constexpr std::uint16_t fd_array = 1236;
inline constexpr std::uint16_t fd_select = 1237;
}  // namespace cff_key

// ---------------------------------------------------------------- structure reading

struct CffNumber {
    double value = 0;
    std::size_t length = 0;  // bytes used, the first byte included
};

struct CffIndex {
    std::vector<CffBytes> entries;
    std::size_t next_offset = 0;  // just after the INDEX
};

using CffDict = std::map<std::uint16_t, std::vector<double>>;

// One integer or 16.16 operand starting at the first byte; no value for any other first byte or
// too few bytes.
std::optional<CffNumber> cff_number(CffBytes bytes);

// The INDEX at `offset`; no value when its header, offsets or data do not fit the bytes.
std::optional<CffIndex> cff_index(CffBytes bytes, std::size_t offset);

// Operators and their operands; a later operator of the same key replaces an earlier one.
CffDict cff_dict(CffBytes bytes);

// The first operand of `key` as a byte offset (truncated toward zero, 0 to 4294967295).
std::optional<std::size_t> cff_dict_offset(const CffDict& dict, std::uint16_t key);

// The Font DICT index of `glyph` in the FDSelect at `offset` (formats 0 and 3).
std::optional<std::uint8_t> cff_fd_select(CffBytes bytes, std::size_t offset, std::uint16_t glyph);

// The Font DICT index of every glyph below `glyph_count`, as cff_fd_select gives it, read in one
// pass over the FDSelect.
std::vector<std::optional<std::uint8_t>> cff_fd_select_table(CffBytes bytes, std::size_t offset,
                                                             std::size_t glyph_count);

// The width encoded at the start of a Type 2 charstring, read from its leading operands alone.
std::optional<double> cff_charstring_width(CffBytes charstring, double nominal_width, double default_width);

// ---------------------------------------------------------------- the opened font

// One Font DICT's Private DICT facts: what widths and local subroutines a glyph of it uses.
struct CffSubfont {
    double default_width_x = 0;
    double nominal_width_x = 0;
    std::vector<CffBytes> local_subroutines;
};

enum class CffEncodingKind { Standard, Expert, Custom, Unusable };

// The program's built-in encoding. A custom encoding assigns codes to glyphs directly and may add
// supplements, codes naming a glyph by its charset SID.
struct CffEncoding {
    struct Supplement {
        std::uint8_t code = 0;
        std::uint16_t sid = 0;
    };
    CffEncodingKind kind = CffEncodingKind::Unusable;
    std::array<std::optional<GlyphId>, 256> custom_glyphs{};
    std::vector<Supplement> supplements;
};

// A CFF font opened at top DICT 0: the header, Name, Top DICT, String and Global Subr INDEXes and
// the CharStrings INDEX read, and the charset, encoding and FDSelect read once. A subfont's
// Private DICT is read on first use and kept, since Private DICTs may overlap and a hostile font
// could make reading all of them up front cost far more than its size. The font borrows the
// bytes; it is meant for one thread.
class CffFont {
public:
    static std::optional<CffFont> open(CffBytes bytes);

    bool is_cid_keyed() const { return cid_keyed_; }
    std::size_t glyph_count() const { return charstrings_.size(); }
    const CffDict& top_dict() const { return top_dict_; }

    // The glyph's charset value: a SID for a name-keyed font, a CID for a CID-keyed one. The
    // charset is absent when its offset names no predefined charset and no readable format.
    bool has_charset() const { return charset_.has_value(); }
    std::optional<std::uint16_t> charset_value(GlyphId glyph) const;

    // The string of a SID: one of the 391 standard strings, else an entry of the String INDEX.
    std::optional<std::string_view> sid_string(std::uint32_t sid) const;
    // One past the highest SID that names a string.
    std::size_t sid_limit() const;

    const CffEncoding& encoding() const { return encoding_; }

    // The first FontMatrix value, when the Top DICT has one.
    std::optional<double> font_matrix_scale() const;

    bool has_fd_select() const { return fd_select_.has_value(); }
    std::optional<std::uint8_t> fd_index(GlyphId glyph) const;
    // Subfont 0 of a name-keyed font is the Top DICT's Private DICT; a CID-keyed font's subfonts
    // are its Font DICTs. No subfont when its Private DICT or local subroutines are unreadable.
    const CffSubfont* subfont(std::size_t index) const;

    std::optional<CffBytes> charstring(GlyphId glyph) const;
    std::span<const CffBytes> global_subroutines() const { return global_subroutines_; }

    CffBytes bytes() const { return bytes_; }
    // Where the Name INDEX starts: the header size.
    std::size_t name_index_offset() const { return name_index_offset_; }
    std::span<const CffBytes> charstrings() const { return charstrings_; }
    // The DICTs of the subfonts: the Top DICT alone, or the first 256 FDArray entries.
    std::span<const CffDict> font_dicts() const { return font_dicts_; }
    // The FDSelect read for every glyph; none when the font has no FDSelect.
    const std::vector<std::optional<std::uint8_t>>* fd_select_table() const
    {
        return fd_select_ ? &*fd_select_ : nullptr;
    }

private:
    void read_font_dicts();

    CffBytes bytes_;
    std::size_t name_index_offset_ = 0;
    CffDict top_dict_;
    bool cid_keyed_ = false;
    std::vector<CffBytes> strings_;
    std::vector<CffBytes> global_subroutines_;
    std::vector<CffBytes> charstrings_;
    std::optional<std::vector<std::optional<std::uint16_t>>> charset_;
    CffEncoding encoding_;
    std::optional<std::vector<std::optional<std::uint8_t>>> fd_select_;
    std::vector<CffDict> font_dicts_;  // the DICTs that hold each subfont's Private entry
    mutable std::vector<std::optional<std::optional<CffSubfont>>> subfonts_;  // filled on first use
};

// The advance of a name-keyed glyph in font units: its Type 2 charstring evaluated with the
// subfont's widths, the 16.16 result truncated toward zero; no value outside 0 to 65535 or when
// evaluation fails. The evaluation takes its operations from `operation_budget`.
std::optional<std::uint16_t> cff_type1_glyph_width(const CffFont& cff, GlyphId glyph, std::size_t& operation_budget);
// The same with a budget of its own, default_charstring_operation_budget.
std::optional<std::uint16_t> cff_type1_glyph_width(const CffFont& cff, GlyphId glyph);
// The same advance in 1/1000 text-space units: scaled by the first FontMatrix value, 0.001 when
// the Top DICT has none.
std::optional<double> cff_type1_glyph_text_width(const CffFont& cff, GlyphId glyph, std::size_t& operation_budget);

// ---------------------------------------------------------------- program-wide lookups

// Names are views into the program bytes (or the built-in standard strings): the program record
// that holds the bytes keeps them alive, and a name that many glyphs share is never copied.
struct ParsedCffProgram {
    std::vector<std::optional<std::string_view>> glyph_names;  // by glyph id; name-keyed programs only
    std::unordered_map<std::string_view, GlyphId> glyph_by_name;  // the higher glyph id wins
    std::array<std::optional<GlyphId>, 256> glyph_by_byte{};  // the program's own encoding
    std::unordered_map<std::uint16_t, GlyphId> glyph_by_cid;  // CID-keyed only; the lower glyph id wins

    static std::optional<ParsedCffProgram> parse(CffBytes bytes);
    // The same lookups from a font opened already; none without a charset.
    static std::optional<ParsedCffProgram> of(const CffFont& font);
};

// ---------------------------------------------------------------- CID-keyed widths

// The widths of a CID-keyed program, read straight from its structures: the Top DICT (after the
// Name INDEX at offset 4), CharStrings, FDArray and FDSelect are read and checked once when the
// table is built; each Font DICT's Private widths and each glyph's width are read on first use
// and kept. A lookup costs constant work after the first. It borrows the bytes; one thread.
class CffCidWidths {
public:
    static CffCidWidths read(CffBytes bytes);
    // The same table from the structures of an opened font where they are the ones read() would
    // read (the Name INDEX at offset 4 and an FDSelect taken), else read afresh from its bytes.
    static CffCidWidths of(const CffFont& font);

    // The glyph's width in 1/1000 text-space units (font units scaled by the first FontMatrix
    // value, 0.001 when there is none).
    std::optional<double> width(std::uint16_t glyph) const;

private:
    struct PrivateWidths {
        double default_width = 0;
        double nominal_width = 0;
    };
    std::optional<PrivateWidths> private_widths(std::uint8_t fd) const;
    std::optional<double> read_width(std::uint16_t glyph) const;

    CffBytes bytes_;
    std::vector<CffBytes> charstrings_;
    std::vector<std::optional<std::uint8_t>> fd_by_glyph_;
    std::vector<CffDict> font_dicts_;  // the first 256 FDArray entries
    double scale_ = 0.001;
    mutable std::vector<std::optional<std::optional<PrivateWidths>>> private_widths_;  // by FD
    mutable std::vector<std::optional<std::optional<double>>> widths_;                 // by glyph
};

// One width of a CID-keyed program without keeping the structures; CffCidWidths answers many.
std::optional<double> cff_cid_glyph_width(CffBytes bytes, std::uint16_t glyph);

}  // namespace tessik::font_embedding
