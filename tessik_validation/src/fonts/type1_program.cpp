#include <tessik/fonts/type1_program.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include <tessik/fonts/cmap.hpp>
#include <tessik/utf8.hpp>

#include "font_text.hpp"

namespace tessik::font_embedding {

namespace {

using font_text::hex_digit_value;
using font_text::is_digit;
using font_text::is_white_space;

constexpr std::uint16_t eexec_key = 55665;
constexpr std::uint16_t charstring_key = 4330;
constexpr std::size_t eexec_random_bytes = 4;
constexpr std::size_t default_len_iv = 4;
constexpr std::int64_t largest_u32 = 0xFFFFFFFF;

constexpr bool is_name_end(char byte)
{
    constexpr std::string_view delimiters = "()<>[]{}/%";
    return is_white_space(byte) || delimiters.find(byte) != std::string_view::npos;
}

std::size_t skip_white_space(std::string_view bytes, std::size_t position)
{
    while (position < bytes.size() && is_white_space(bytes[position])) {
        ++position;
    }
    return position;
}

// Where the leading run of white space, '-' and digits of an integer's text ends.
std::size_t integer_run_end(std::string_view bytes)
{
    std::size_t end = 0;
    while (end < bytes.size() && (is_white_space(bytes[end]) || bytes[end] == '-' || is_digit(bytes[end]))) {
        ++end;
    }
    return end;
}

// The operators that read a charstring's bytes: programs define one of the two conventional
// names for the procedure in their Private dictionary.
bool starts_with_read_operator(std::string_view bytes)
{
    return bytes.starts_with("RD") || bytes.starts_with("-|");
}

struct ProgramParts {
    std::string payload;
    std::size_t eexec = std::string::npos;  // where "eexec" starts in the payload
};

ProgramParts program_parts(std::string_view program)
{
    ProgramParts parts{type1_pfb_payload(program), std::string::npos};
    parts.eexec = parts.payload.find("eexec");
    return parts;
}

// The decrypted private part; empty without "eexec".
std::string private_plaintext(std::string_view program)
{
    const auto parts = program_parts(program);
    if (parts.eexec == std::string::npos) {
        return {};
    }
    const auto cipher = type1_eexec_ciphertext(std::string_view(parts.payload).substr(parts.eexec + 5));
    return type1_decrypt(cipher, eexec_key, eexec_random_bytes);
}

std::size_t len_iv_of(std::string_view plain)
{
    const auto key = plain.find("/lenIV");
    if (key == std::string_view::npos) {
        return default_len_iv;
    }
    const auto value = parse_ascii_integer(plain.substr(key + 6));
    if (!value || *value < 0 || *value > largest_u32) {
        return default_len_iv;
    }
    return static_cast<std::size_t>(*value);
}

// The charstring number encoding; the bytes 28 and 29 are read as in CFF.
struct CharstringNumber {
    std::int32_t value;
    std::size_t length;
};

std::int32_t big_endian_signed(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (const char byte : bytes) {
        value = value << 8 | static_cast<unsigned char>(byte);
    }
    if (bytes.size() == 2) {
        return static_cast<std::int16_t>(value);
    }
    return static_cast<std::int32_t>(value);
}

// A number at the start of `bytes`; none at an operator or when the number is cut short.
std::optional<CharstringNumber> read_charstring_number(std::string_view bytes)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto following = [&](std::size_t count) -> std::optional<std::string_view> {
        return bytes.size() > count ? std::optional(bytes.substr(1, count)) : std::nullopt;
    };
    if (first >= 32 && first <= 246) {
        return CharstringNumber{first - 139, 1};
    }
    if (first >= 247 && first <= 254) {
        const auto next = following(1);
        if (!next) {
            return std::nullopt;
        }
        const auto second = static_cast<unsigned char>((*next)[0]);
        const auto magnitude = (first >= 251 ? first - 251 : first - 247) * 256 + second + 108;
        return CharstringNumber{first >= 251 ? -magnitude : magnitude, 2};
    }
    const std::size_t size = first == 28 ? 2 : (first == 29 || first == 255) ? 4 : 0;
    const auto next = size == 0 ? std::nullopt : following(size);
    if (!next) {
        return std::nullopt;
    }
    return CharstringNumber{big_endian_signed(*next), 1 + size};
}

// The text of a charstring length: the run of white space, '-' and digits that
// parse_ascii_integer reads, without the '-' that begins a following "-|" operator.
std::string_view length_text(std::string_view bytes)
{
    auto end = integer_run_end(bytes);
    if (end > 0 && bytes[end - 1] == '-' && bytes.substr(end).starts_with('|')) {
        --end;
    }
    return bytes.substr(0, end);
}

// One /CharStrings entry of the width scan, from just after its "/".
struct WidthEntry {
    std::string name;
    std::optional<std::string_view> charstring;  // the encrypted bytes; none drops the entry
    std::size_t resume;                          // where the scan goes on
    bool ends_scan = false;
};

WidthEntry read_width_entry(std::string_view plain, std::size_t after_slash)
{
    auto position = after_slash;
    // A glyph name runs to white space or a delimiter, as in the name scan: real fonts name
    // ligatures "f_k" or "T_h", and cutting the name there would end the width map early.
    while (position < plain.size() && !is_name_end(plain[position])) {
        ++position;
    }
    WidthEntry entry{utf8::decode_lossy(plain.substr(after_slash, position - after_slash)), std::nullopt, position};
    const auto number_start = skip_white_space(plain, position);
    const auto length = parse_ascii_integer(length_text(plain.substr(number_start)));
    if (!length || *length < 0 || *length > largest_u32) {
        entry.ends_scan = true;
        return entry;
    }
    position = number_start;
    while (position < plain.size() && !is_white_space(plain[position])) {
        ++position;
    }
    position = skip_white_space(plain, position);
    if (!starts_with_read_operator(plain.substr(position))) {
        entry.resume = position;
        return entry;
    }
    const auto data = skip_white_space(plain, position + 2);
    // The declared length must fit the bytes that remain before anything is read for it.
    if (static_cast<std::uint64_t>(*length) > plain.size() - data) {
        entry.ends_scan = true;
        return entry;
    }
    entry.charstring = plain.substr(data, static_cast<std::size_t>(*length));
    entry.resume = data + static_cast<std::size_t>(*length);
    return entry;
}

// The width of an encrypted charstring. It lies in the leading operands, so a short prefix is
// decrypted first; the whole charstring only when the prefix gives no width.
std::optional<double> charstring_width(std::string_view charstring, std::size_t len_iv)
{
    constexpr std::size_t prefix_size = 64;
    if (charstring.size() - len_iv > prefix_size) {
        const auto prefix = type1_decrypt(charstring.substr(0, len_iv + prefix_size), charstring_key, len_iv);
        if (const auto width = type1_charstring_width(prefix)) {
            return width;
        }
    }
    return type1_charstring_width(type1_decrypt(charstring, charstring_key, len_iv));
}

std::optional<std::uint8_t> parse_encoding_code(std::string_view token)
{
    if (token.starts_with('+')) {
        token.remove_prefix(1);
    }
    if (token.empty() || token.size() > 3 || !std::ranges::all_of(token, is_digit)) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char byte : token) {
        value = value * 10 + static_cast<unsigned>(byte - '0');
    }
    return value <= 255 ? std::optional(static_cast<std::uint8_t>(value)) : std::nullopt;
}

// Tokens split before each '/' that does not begin them: fonts write "dup 32/space put", and
// a name glued to its code would otherwise leave that code out of the built-in encoding.
std::vector<std::string_view> split_before_solidus(const std::vector<std::string_view>& tokens)
{
    std::vector<std::string_view> split;
    split.reserve(tokens.size());
    for (auto token : tokens) {
        std::size_t slash = 0;
        while ((slash = token.find('/', 1)) != std::string_view::npos) {
            split.push_back(token.substr(0, slash));
            token.remove_prefix(slash);
        }
        split.push_back(token);
    }
    return split;
}

}  // namespace

std::string type1_pfb_payload(std::string_view bytes)
{
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x80 || bytes[1] != 0x01) {
        return std::string(bytes);
    }
    std::string payload;
    std::size_t position = 0;
    constexpr std::size_t header_size = 6;
    while (position + 1 < bytes.size() && static_cast<unsigned char>(bytes[position]) == 0x80 &&
           bytes[position + 1] != 0x03) {
        if (bytes.size() - position < header_size) {
            break;
        }
        std::uint32_t length = 0;
        for (std::size_t index = header_size - 1; index >= 2; --index) {
            length = length << 8 | static_cast<unsigned char>(bytes[position + index]);
        }
        // The declared length is checked against what remains before any byte is copied.
        if (length > bytes.size() - position - header_size) {
            break;
        }
        payload.append(bytes.substr(position + header_size, length));
        position += header_size + length;
    }
    return payload;
}

std::string type1_eexec_ciphertext(std::string_view after_eexec)
{
    const auto candidate = after_eexec.substr(std::min(skip_white_space(after_eexec, 0), after_eexec.size()));
    std::size_t seen = 0;
    for (std::size_t position = 0; position < candidate.size() && seen < 4; ++position) {
        if (is_white_space(candidate[position])) {
            continue;
        }
        if (!hex_digit_value(candidate[position])) {
            return std::string(candidate);  // binary
        }
        ++seen;
    }
    std::string cipher;
    cipher.reserve(candidate.size() / 2);
    unsigned high = 0;
    bool have_high = false;
    for (const char byte : candidate) {
        if (is_white_space(byte)) {
            continue;
        }
        const auto digit = hex_digit_value(byte);
        if (!digit) {
            break;
        }
        if (have_high) {
            cipher.push_back(static_cast<char>(high << 4 | *digit));
        } else {
            high = *digit;
        }
        have_high = !have_high;
    }
    return cipher;
}

std::string type1_decrypt(std::string_view cipher, std::uint16_t state, std::size_t skip)
{
    // The dropped bytes still advance the state; the rest are written in place. The state is
    // (c + r) * 52845 + 22719 modulo 65536, and only its low 16 bits are ever read, so it is kept
    // unmasked in 32 bits with the byte's share summed apart: from one byte's state to the next
    // is then one multiply and one add, the chain every byte waits on.
    std::uint32_t r = state;
    const auto step = [&r](char byte) {
        const std::uint32_t c = static_cast<unsigned char>(byte);
        const auto p = static_cast<char>(c ^ (r >> 8));
        r = r * 52845 + (c * 52845 + 22719);
        return p;
    };
    const std::size_t dropped = std::min(skip, cipher.size());
    for (std::size_t index = 0; index < dropped; ++index) {
        step(cipher[index]);
    }
    std::string plain(cipher.size() - dropped, '\0');
    for (std::size_t index = 0; index < plain.size(); ++index) {
        plain[index] = step(cipher[dropped + index]);
    }
    return plain;
}

bool is_type1_charstring_definition(std::string_view after_name)
{
    auto position = skip_white_space(after_name, 0);
    if (position < after_name.size() && after_name[position] == '{') {
        return true;
    }
    if (position < after_name.size() && after_name[position] == '-') {
        ++position;
    }
    const auto digits = position;
    while (position < after_name.size() && is_digit(after_name[position])) {
        ++position;
    }
    if (position == digits) {
        return false;
    }
    return starts_with_read_operator(after_name.substr(skip_white_space(after_name, position)));
}

namespace {

// The names of the /CharStrings dictionary in the decrypted private part.
std::set<std::string> char_names_in(std::string_view text)
{
    std::set<std::string> names;
    auto position = text.find("/CharStrings");
    if (position == std::string_view::npos) {
        return names;
    }
    while ((position = text.find('/', position)) != std::string_view::npos) {
        const auto start = position + 1;
        auto end = start;
        while (end < text.size() && !is_name_end(text[end])) {
            ++end;
        }
        const auto name = text.substr(start, end - start);
        if (!name.empty() && is_type1_charstring_definition(text.substr(end)) && utf8::is_valid(name)) {
            names.emplace(name);
        }
        position = end;
    }
    return names;
}

// The declared width of each charstring in the decrypted private part.
std::map<std::string, double> charstring_widths_in(std::string_view text)
{
    std::map<std::string, double> widths;
    const auto len_iv = len_iv_of(text);
    const auto dictionary = text.find("/CharStrings");
    if (dictionary == std::string_view::npos) {
        return widths;
    }
    auto position = dictionary + 1;
    while ((position = text.find('/', position)) != std::string_view::npos) {
        const auto entry = read_width_entry(text, position + 1);
        if (entry.ends_scan) {
            break;
        }
        if (entry.name.empty()) {
            position += 1;
            continue;
        }
        if (entry.charstring && entry.charstring->size() > len_iv) {
            if (const auto width = charstring_width(*entry.charstring, len_iv)) {
                widths.insert_or_assign(entry.name, *width);
            }
        }
        position = entry.resume;
    }
    return widths;
}

}  // namespace

std::set<std::string> type1_program_char_names(std::string_view program)
{
    return char_names_in(private_plaintext(program));
}

std::map<std::string, double> type1_program_charstring_widths(std::string_view program)
{
    return charstring_widths_in(private_plaintext(program));
}

std::optional<std::int64_t> parse_ascii_integer(std::string_view bytes)
{
    auto text = bytes.substr(0, integer_run_end(bytes));
    const auto first = skip_white_space(text, 0);
    text.remove_prefix(std::min(first, text.size()));
    while (!text.empty() && is_white_space(text.back())) {
        text.remove_suffix(1);
    }
    return font_text::parse_signed_decimal(text);  // the run holds no '+'
}

std::optional<double> type1_charstring_width(std::string_view plain_charstring)
{
    // hsbw reads two operands, sbw four. A fractional width is written as two integers and div
    // ("5556 10 div hsbw"), which the leading operands may use before the width operator.
    constexpr std::size_t stack_limit = 24;
    std::array<double, stack_limit> operands{};
    std::size_t count = 0;
    auto rest = plain_charstring;
    while (!rest.empty()) {
        const auto byte = static_cast<unsigned char>(rest[0]);
        if (byte == 13) {
            return count >= 2 ? std::optional<double>(operands[1]) : std::nullopt;
        }
        if (byte == 12) {
            const char escape = rest.size() > 1 ? rest[1] : '\0';
            if (escape == 12 && count >= 2 && count <= stack_limit && operands[count - 1] != 0) {
                operands[count - 2] /= operands[count - 1];
                --count;
                rest.remove_prefix(2);
                continue;
            }
            return escape == 7 && count >= 3 ? std::optional<double>(operands[2]) : std::nullopt;
        }
        const auto number = read_charstring_number(rest);
        if (!number) {
            return std::nullopt;
        }
        if (count < operands.size()) {
            operands[count] = number->value;
        }
        ++count;
        rest.remove_prefix(number->length);
    }
    return std::nullopt;
}

Type1ProgramEncoding type1_program_encoding(std::string_view program)
{
    Type1ProgramEncoding encoding;
    const auto parts = program_parts(program);
    const auto clear_text = std::string_view(parts.payload).substr(0, parts.eexec);
    const auto tokens = split_before_solidus(cmap_tokens(clear_text));
    const auto key = std::ranges::find(tokens, std::string_view("/Encoding"));
    if (key == tokens.end()) {
        return encoding;
    }
    const auto definition = std::span(key + 1, std::ranges::find(key + 1, tokens.end(), std::string_view("def")));
    encoding.standard_base = std::ranges::find(definition, std::string_view("StandardEncoding")) != definition.end();
    for (std::size_t index = 0; index + 3 < definition.size(); ++index) {
        if (definition[index] != "dup" || definition[index + 3] != "put") {
            continue;
        }
        const auto code = parse_encoding_code(definition[index + 1]);
        const auto name = definition[index + 2];
        if (code && name.size() >= 2 && name.starts_with('/')) {
            encoding.names.insert_or_assign(*code, utf8::decode_lossy(name.substr(1)));
        }
    }
    return encoding;
}

std::optional<std::string_view> Type1ProgramEncoding::glyph_name(std::uint8_t code, StandardName standard_name) const
{
    if (const auto found = names.find(code); found != names.end()) {
        return found->second;
    }
    if (standard_base && standard_name != nullptr) {
        return standard_name(code);
    }
    return std::nullopt;
}

std::set<std::string_view> type1_charset_names(std::string_view charset)
{
    std::set<std::string_view> names;
    if (!utf8::is_valid(charset)) {
        return names;
    }
    auto slash = charset.find('/');
    while (slash != std::string_view::npos) {
        const auto next = charset.find('/', slash + 1);
        auto piece = charset.substr(slash + 1, next == std::string_view::npos ? std::string_view::npos : next - slash - 1);
        piece.remove_prefix(std::min(skip_white_space(piece, 0), piece.size()));
        while (!piece.empty() && is_white_space(piece.back())) {
            piece.remove_suffix(1);
        }
        if (!piece.empty()) {
            names.insert(piece);
        }
        slash = next;
    }
    return names;
}

const CachedType1Program::PrivatePart& CachedType1Program::private_part() const
{
    if (!private_part_) {
        const auto plain = private_plaintext(*bytes_);
        private_part_ = PrivatePart{char_names_in(plain), charstring_widths_in(plain)};
    }
    return *private_part_;
}

const std::set<std::string>& CachedType1Program::char_names() const
{
    return private_part().char_names;
}

const std::map<std::string, double>& CachedType1Program::charstring_widths() const
{
    return private_part().charstring_widths;
}

const Type1ProgramEncoding& CachedType1Program::encoding() const
{
    if (!encoding_) {
        encoding_ = type1_program_encoding(*bytes_);
    }
    return *encoding_;
}

}  // namespace tessik::font_embedding
