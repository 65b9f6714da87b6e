#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A shallow reader of embedded Type 1 font programs: it scans bytes and tokens for fixed
// patterns, with no PostScript interpreter, to learn which glyphs the program defines, the
// advance width each charstring declares and the program's built-in encoding. What it does not
// recognise it skips; nothing here fails, an unreadable program gives empty answers.
namespace tessik::font_embedding {

// The glyph names a program's /Encoding assigns to codes, found by code in one step.
class Type1CodeNames {
public:
    Type1CodeNames() = default;
    Type1CodeNames(std::initializer_list<std::pair<std::uint8_t, std::string>> names);

    // A code assigned again takes the new name.
    void assign(std::uint8_t code, std::string name);
    std::optional<std::string_view> find(std::uint8_t code) const;
    bool empty() const { return names_.empty(); }
    // The same codes with the same names, in whatever order they were assigned.
    bool operator==(const Type1CodeNames& other) const;

private:
    std::array<std::uint16_t, 256> slots_{};  // per code, 1 + where its name is in names_; 0 for none
    std::vector<std::string> names_;
};

struct Type1ProgramEncoding {
    Type1CodeNames names;  // codes the program's /Encoding assigns
    bool standard_base = false;                 // the definition mentions StandardEncoding

    bool operator==(const Type1ProgramEncoding&) const = default;

    // The glyph name of a code: its own entry, else, on a StandardEncoding base, what
    // `standard_name` gives for the code (the StandardEncoding table of the simple-font encodings).
    using StandardName = std::optional<std::string_view> (*)(std::uint8_t code);
    std::optional<std::string_view> glyph_name(std::uint8_t code, StandardName standard_name) const;
};

// The glyph names of a program, sorted and without repeats, in one block of memory: a program
// defines hundreds, and the rendered-glyph and /CharSet checks look them up by name.
class Type1GlyphNames {
public:
    using value_type = std::string;
    using iterator = std::vector<std::string>::const_iterator;
    using const_iterator = iterator;

    Type1GlyphNames() = default;
    explicit Type1GlyphNames(std::vector<std::string> names);
    Type1GlyphNames(std::initializer_list<std::string> names) : Type1GlyphNames(std::vector<std::string>(names)) {}

    bool contains(std::string_view name) const;
    bool empty() const { return names_.empty(); }
    std::size_t size() const { return names_.size(); }
    iterator begin() const { return names_.begin(); }
    iterator end() const { return names_.end(); }
    bool operator==(const Type1GlyphNames&) const = default;

private:
    std::vector<std::string> names_;
    std::vector<std::uint64_t> prefixes_;  // each name's first bytes as a number, for the lookups
};

// The width each glyph name's charstring declares, sorted by name; of a name defined twice the
// later definition counts.
class Type1GlyphWidths {
public:
    using value_type = std::pair<std::string, double>;
    using iterator = std::vector<value_type>::const_iterator;
    using const_iterator = iterator;

    Type1GlyphWidths() = default;
    // `widths` in the order the program defines them.
    explicit Type1GlyphWidths(std::vector<value_type> widths);
    Type1GlyphWidths(std::initializer_list<value_type> widths) : Type1GlyphWidths(std::vector<value_type>(widths)) {}

    std::optional<double> find(std::string_view name) const;
    bool empty() const { return widths_.empty(); }
    std::size_t size() const { return widths_.size(); }
    iterator begin() const { return widths_.begin(); }
    iterator end() const { return widths_.end(); }
    bool operator==(const Type1GlyphWidths&) const = default;

private:
    std::vector<value_type> widths_;
    std::vector<std::uint64_t> prefixes_;  // each name's first bytes as a number, for the lookups
};

// The program with its PFB segment headers removed (data without a PFB header stays as it is).
std::string type1_pfb_payload(std::string_view bytes);
// The encrypted section after "eexec" as binary: hexadecimal text is decoded, binary kept.
std::string type1_eexec_ciphertext(std::string_view after_eexec);
// Type 1 decryption from `state`, dropping the first `skip` plain bytes.
std::string type1_decrypt(std::string_view cipher, std::uint16_t state, std::size_t skip);

// The names of the /CharStrings dictionary (valid UTF-8 only).
Type1GlyphNames type1_program_char_names(std::string_view program);
// After a name: a charstring definition follows ("{", or a length and RD or -|).
bool is_type1_charstring_definition(std::string_view after_name);

// Width (glyph units) of each charstring that declares one with hsbw or sbw.
Type1GlyphWidths type1_program_charstring_widths(std::string_view program);
std::optional<double> type1_charstring_width(std::string_view plain_charstring);
// The longest prefix of white space, '-' and digits, trimmed, as a signed decimal.
std::optional<std::int64_t> parse_ascii_integer(std::string_view bytes);

// The built-in encoding of the clear-text part.
Type1ProgramEncoding type1_program_encoding(std::string_view program);

// The names of a font descriptor's /CharSet string ("/A/B /C"), sorted and without repeats;
// views into `charset`.
std::vector<std::string_view> type1_charset_names(std::string_view charset);

// The decoded /FontFile content of one program and the answers read from it, computed on first
// use: the glyph names and charstring widths together, from one decryption of the private part
// (which is not kept), and the built-in encoding from the clear text.
class CachedType1Program {
public:
    explicit CachedType1Program(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

    const std::shared_ptr<const std::string>& bytes() const { return bytes_; }
    const Type1GlyphNames& char_names() const;
    const Type1GlyphWidths& charstring_widths() const;
    const Type1ProgramEncoding& encoding() const;

private:
    struct PrivatePart {
        Type1GlyphNames char_names;
        Type1GlyphWidths charstring_widths;
    };
    const PrivatePart& private_part() const;

    std::shared_ptr<const std::string> bytes_;
    mutable std::optional<PrivatePart> private_part_;
    mutable std::optional<Type1ProgramEncoding> encoding_;
};

}  // namespace tessik::font_embedding
