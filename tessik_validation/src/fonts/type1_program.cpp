#include <tessik/fonts/type1_program.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tessik/fonts/cmap.hpp>
#include <tessik/utf8.hpp>

#include "font_text.hpp"

namespace tessik::font_embedding {

namespace {

using font_text::find_text;
using font_text::hex_digit_value;
using font_text::is_digit;
using font_text::is_white_space;

constexpr std::uint16_t eexec_key = 55665;
constexpr std::uint16_t charstring_key = 4330;
constexpr std::size_t eexec_random_bytes = 4;
constexpr std::size_t default_len_iv = 4;
constexpr std::int64_t largest_u32 = 0xFFFFFFFF;

constexpr bool is_name_end(char byte) { return font_text::ends_token(byte); }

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

bool has_pfb_header(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x80 && bytes[1] == 0x01;
}

// The program without PFB segment headers, and where "eexec" starts in it. Bytes without a PFB
// header are read where they lie: a copy of the whole program would cost as much as reading it.
class ProgramParts {
public:
    explicit ProgramParts(std::string_view program)
        : unpacked_(has_pfb_header(program) ? type1_pfb_payload(program) : std::string()),
          payload_(has_pfb_header(program) ? std::string_view(unpacked_) : program),
          eexec_(find_text(payload_, "eexec"))
    {
    }
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;

    std::optional<std::string_view> after_eexec() const
    {
        return eexec_ == std::string_view::npos ? std::nullopt : std::optional(payload_.substr(eexec_ + 5));
    }
    std::string_view clear_text() const { return payload_.substr(0, eexec_); }

private:
    std::string unpacked_;
    std::string_view payload_;  // unpacked_ or the program itself
    std::size_t eexec_;
};

// The encrypted section as binary: a view of the text itself when it is binary already, else
// the hexadecimal digits decoded into `decoded`.
std::string_view eexec_ciphertext(std::string_view after_eexec, std::string& decoded)
{
    const auto candidate = after_eexec.substr(std::min(skip_white_space(after_eexec, 0), after_eexec.size()));
    std::size_t seen = 0;
    for (std::size_t position = 0; position < candidate.size() && seen < 4; ++position) {
        if (is_white_space(candidate[position])) {
            continue;
        }
        if (!hex_digit_value(candidate[position])) {
            return candidate;  // binary
        }
        ++seen;
    }
    decoded.clear();
    decoded.reserve(candidate.size() / 2);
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
            decoded.push_back(static_cast<char>(high << 4 | *digit));
        } else {
            high = *digit;
        }
        have_high = !have_high;
    }
    return decoded;
}

// Type 1 decryption. The state r goes from one byte to the next as r * K + share(c), with
// share(c) = c * K + 22719 and K = 52845, modulo 65536; the plain byte is c XOR the state's high
// byte. Each state waits on the one before (a multiply and an add), so eight bytes are taken at
// once: the states of the eight are r * K^i plus the earlier bytes' shares carried forward
// (q[i - 1], q[i] = sum of share(c[j]) * K^(i - j) for j <= i), which sixteen-bit lanes compute
// side by side in three doubling steps; the state eight bytes on is r * K^8 + q[7], so the chain
// every byte waits on advances eight bytes per multiply and add.
constexpr std::uint16_t decrypt_multiplier = 52845;
constexpr std::uint16_t decrypt_increment = 22719;

constexpr std::uint16_t power_of_multiplier(unsigned exponent)
{
    std::uint16_t power = 1;
    for (unsigned step = 0; step < exponent; ++step) {
        power = static_cast<std::uint16_t>(std::uint32_t{power} * decrypt_multiplier);
    }
    return power;
}

std::uint16_t next_state(std::uint16_t state, unsigned char cipher)
{
    return static_cast<std::uint16_t>((std::uint32_t{cipher} + state) * decrypt_multiplier + decrypt_increment);
}

#if defined(__SSE2__)
// Decrypts eight bytes from state r, giving the state after them.
std::uint16_t decrypt_eight(const unsigned char* in, char* out, std::uint16_t r)
{
    const auto lanes = [](unsigned exponent) {
        return _mm_set1_epi16(static_cast<short>(power_of_multiplier(exponent)));
    };
    const __m128i cipher = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), _mm_setzero_si128());
    const __m128i shares =
        _mm_add_epi16(_mm_mullo_epi16(cipher, lanes(1)), _mm_set1_epi16(static_cast<short>(decrypt_increment)));
    __m128i carried = _mm_add_epi16(shares, _mm_mullo_epi16(_mm_slli_si128(shares, 2), lanes(1)));
    carried = _mm_add_epi16(carried, _mm_mullo_epi16(_mm_slli_si128(carried, 4), lanes(2)));
    carried = _mm_add_epi16(carried, _mm_mullo_epi16(_mm_slli_si128(carried, 8), lanes(4)));
    const auto power = [](unsigned exponent) { return static_cast<short>(power_of_multiplier(exponent)); };
    const __m128i powers = _mm_setr_epi16(power(0), power(1), power(2), power(3), power(4), power(5), power(6), power(7));
    const __m128i states = _mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<short>(r)), powers),
                                         _mm_slli_si128(carried, 2));
    const __m128i plain = _mm_xor_si128(cipher, _mm_srli_epi16(states, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(plain, plain));
    const auto last_carried = static_cast<std::uint16_t>(_mm_extract_epi16(carried, 7));
    return static_cast<std::uint16_t>(std::uint32_t{r} * power_of_multiplier(8) + last_carried);
}
#endif

// Decrypts `cipher` from `state` into `out`, dropping the first `skip` plain bytes (which still
// advance the state); `out` takes cipher.size() - skip bytes (none when skip is larger).
void decrypt_into(std::string_view cipher, std::uint16_t state, std::size_t skip, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    const std::size_t size = cipher.size();
    std::uint16_t r = state;
    std::size_t index = 0;
    for (; index < skip && index < size; ++index) {
        r = next_state(r, in[index]);
    }
    char* written = out;
#if defined(__SSE2__)
    for (; index + 8 <= size; index += 8, written += 8) {
        r = decrypt_eight(in + index, written, r);
    }
#endif
    for (; index < size; ++index) {
        *written++ = static_cast<char>(in[index] ^ (r >> 8));
        r = next_state(r, in[index]);
    }
}

// The decrypted private part; empty without "eexec".
std::string private_plaintext(std::string_view program)
{
    const ProgramParts parts(program);
    const auto after_eexec = parts.after_eexec();
    if (!after_eexec) {
        return {};
    }
    std::string decoded;
    return type1_decrypt(eexec_ciphertext(*after_eexec, decoded), eexec_key, eexec_random_bytes);
}

std::size_t len_iv_of(std::string_view plain)
{
    const auto key = find_text(plain, "/lenIV");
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

// The width of an encrypted charstring. It lies in the leading operands ("sbx wx hsbw", a few
// bytes), so a short prefix is decrypted first; the whole charstring only when the prefix gives no
// width. Reading stops at the first width operator, so a width the prefix gives is the whole
// charstring's.
std::optional<double> charstring_width(std::string_view charstring, std::size_t len_iv)
{
    constexpr std::size_t prefix_size = 16;
    if (charstring.size() - len_iv > prefix_size) {
        std::array<char, prefix_size> prefix;
        decrypt_into(charstring.substr(0, len_iv + prefix_size), charstring_key, len_iv, prefix.data());
        if (const auto width = type1_charstring_width(std::string_view(prefix.data(), prefix.size()))) {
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

// The tokens of the clear text, each split before every '/' that does not begin it: fonts write
// "dup 32/space put", and a name glued to its code would otherwise leave that code out of the
// built-in encoding. Read one at a time: the encoding is all that is wanted of them.
class SplitTokens {
public:
    explicit SplitTokens(std::string_view text) : tokenizer_(text) {}

    std::optional<std::string_view> next()
    {
        if (!rest_) {
            rest_ = tokenizer_.next();
            if (!rest_) {
                return std::nullopt;
            }
        }
        const auto piece = rest_->substr(0, rest_->find('/', 1));
        rest_->remove_prefix(piece.size());
        if (rest_->empty()) {
            rest_.reset();
        }
        return piece;
    }

private:
    CmapTokenizer tokenizer_;
    std::optional<std::string_view> rest_;  // what is left of the token being split
};

}  // namespace

std::string type1_pfb_payload(std::string_view bytes)
{
    if (!has_pfb_header(bytes)) {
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
    std::string decoded;
    const auto cipher = eexec_ciphertext(after_eexec, decoded);
    return cipher.data() == decoded.data() ? std::move(decoded) : std::string(cipher);
}

std::string type1_decrypt(std::string_view cipher, std::uint16_t state, std::size_t skip)
{
    const std::size_t size = cipher.size() - std::min(skip, cipher.size());
    std::string plain;
    // The operation is handed the room made, which may be more than asked for: it gives the size.
    plain.resize_and_overwrite(size, [&](char* out, std::size_t) {
        decrypt_into(cipher, state, skip, out);
        return size;
    });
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

// The first eight bytes of a name as a big-endian number, zero-padded. Two names whose prefixes
// differ compare as the prefixes do, so sorting and finding glyph names mostly compares numbers;
// names with the same prefix are compared whole.
std::uint64_t name_prefix(std::string_view name)
{
    std::uint64_t prefix = 0;
    for (std::size_t index = 0; index < sizeof(prefix); ++index) {
        prefix = prefix << 8 | (index < name.size() ? static_cast<unsigned char>(name[index]) : 0U);
    }
    return prefix;
}

std::string_view name_of(std::string_view name) { return name; }
std::string_view name_of(const std::pair<std::string, double>& width) { return width.first; }

// The positions of the entries in name order, entries of one name in the order they come.
template <typename Entry>
std::vector<std::uint32_t> name_order(const std::vector<Entry>& entries)
{
    struct Key {
        std::uint64_t prefix;
        std::uint32_t position;
    };
    std::vector<Key> keys(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        keys[position] = Key{name_prefix(name_of(entries[position])), static_cast<std::uint32_t>(position)};
    }
    std::ranges::sort(keys, [&](const Key& left, const Key& right) {
        if (left.prefix != right.prefix) {
            return left.prefix < right.prefix;
        }
        const int order = name_of(entries[left.position]).compare(name_of(entries[right.position]));
        return order != 0 ? order < 0 : left.position < right.position;
    });
    std::vector<std::uint32_t> positions(keys.size());
    std::ranges::transform(keys, positions.begin(), &Key::position);
    return positions;
}

// Where `name` is among the entries sorted by name, whose prefixes `prefixes` holds.
template <typename Entry>
std::optional<std::size_t> find_name(const std::vector<std::uint64_t>& prefixes, const std::vector<Entry>& entries,
                                     std::string_view name)
{
    const auto prefix = name_prefix(name);
    for (auto at = std::ranges::lower_bound(prefixes, prefix); at != prefixes.end() && *at == prefix; ++at) {
        const auto position = static_cast<std::size_t>(at - prefixes.begin());
        if (name_of(entries[position]) == name) {
            return position;
        }
    }
    return std::nullopt;
}

// The names of the /CharStrings dictionary in the decrypted private part.
Type1GlyphNames char_names_in(std::string_view text)
{
    std::vector<std::string> names;
    auto position = find_text(text, "/CharStrings");
    if (position == std::string_view::npos) {
        return {};
    }
    while ((position = text.find('/', position)) != std::string_view::npos) {
        const auto start = position + 1;
        auto end = start;
        while (end < text.size() && !is_name_end(text[end])) {
            ++end;
        }
        const auto name = text.substr(start, end - start);
        if (!name.empty() && is_type1_charstring_definition(text.substr(end)) && utf8::is_valid(name)) {
            names.emplace_back(name);
        }
        position = end;
    }
    return Type1GlyphNames(std::move(names));
}

// The declared width of each charstring in the decrypted private part.
Type1GlyphWidths charstring_widths_in(std::string_view text)
{
    std::vector<Type1GlyphWidths::value_type> widths;
    const auto len_iv = len_iv_of(text);
    const auto dictionary = find_text(text, "/CharStrings");
    if (dictionary == std::string_view::npos) {
        return {};
    }
    auto position = dictionary + 1;
    while ((position = text.find('/', position)) != std::string_view::npos) {
        auto entry = read_width_entry(text, position + 1);
        if (entry.ends_scan) {
            break;
        }
        if (entry.name.empty()) {
            position += 1;
            continue;
        }
        if (entry.charstring && entry.charstring->size() > len_iv) {
            if (const auto width = charstring_width(*entry.charstring, len_iv)) {
                widths.emplace_back(std::move(entry.name), *width);
            }
        }
        position = entry.resume;
    }
    return Type1GlyphWidths(std::move(widths));
}

}  // namespace

Type1GlyphNames::Type1GlyphNames(std::vector<std::string> names)
{
    const auto order = name_order(names);
    names_.reserve(names.size());
    prefixes_.reserve(names.size());
    for (const std::uint32_t position : order) {
        if (!names_.empty() && names_.back() == names[position]) {
            continue;
        }
        prefixes_.push_back(name_prefix(names[position]));
        names_.push_back(std::move(names[position]));
    }
}

bool Type1GlyphNames::contains(std::string_view name) const { return find_name(prefixes_, names_, name).has_value(); }

Type1GlyphWidths::Type1GlyphWidths(std::vector<value_type> widths)
{
    const auto order = name_order(widths);
    widths_.reserve(widths.size());
    prefixes_.reserve(widths.size());
    // Of the entries of one name the last defined is kept: it ends the name's run in the order.
    for (std::size_t index = 0; index < order.size(); ++index) {
        const auto position = order[index];
        if (index + 1 < order.size() && widths[order[index + 1]].first == widths[position].first) {
            continue;
        }
        prefixes_.push_back(name_prefix(widths[position].first));
        widths_.push_back(std::move(widths[position]));
    }
}

std::optional<double> Type1GlyphWidths::find(std::string_view name) const
{
    const auto found = find_name(prefixes_, widths_, name);
    return found ? std::optional(widths_[*found].second) : std::nullopt;
}

Type1GlyphNames type1_program_char_names(std::string_view program)
{
    return char_names_in(private_plaintext(program));
}

Type1GlyphWidths type1_program_charstring_widths(std::string_view program)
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
    const ProgramParts parts(program);
    SplitTokens tokens(parts.clear_text());
    std::optional<std::string_view> token;
    while ((token = tokens.next()) && *token != "/Encoding") {
    }
    // The definition runs to the first "def"; each "dup code /name put" in it assigns a code.
    std::string_view dup, code_text, name;  // the three tokens of the definition before the current one
    while (token && (token = tokens.next()) && *token != "def") {
        encoding.standard_base = encoding.standard_base || *token == "StandardEncoding";
        if (*token == "put" && dup == "dup") {
            const auto code = parse_encoding_code(code_text);
            if (code && name.size() >= 2 && name.starts_with('/')) {
                encoding.names.assign(*code, utf8::decode_lossy(name.substr(1)));
            }
        }
        dup = std::exchange(code_text, std::exchange(name, *token));
    }
    return encoding;
}

Type1CodeNames::Type1CodeNames(std::initializer_list<std::pair<std::uint8_t, std::string>> names)
{
    for (const auto& [code, name] : names) {
        assign(code, name);
    }
}

void Type1CodeNames::assign(std::uint8_t code, std::string name)
{
    if (slots_[code] != 0) {
        names_[slots_[code] - 1] = std::move(name);
        return;
    }
    names_.push_back(std::move(name));
    slots_[code] = static_cast<std::uint16_t>(names_.size());
}

std::optional<std::string_view> Type1CodeNames::find(std::uint8_t code) const
{
    return slots_[code] == 0 ? std::nullopt : std::optional<std::string_view>(names_[slots_[code] - 1]);
}

bool Type1CodeNames::operator==(const Type1CodeNames& other) const
{
    for (unsigned code = 0; code < slots_.size(); ++code) {
        if (find(static_cast<std::uint8_t>(code)) != other.find(static_cast<std::uint8_t>(code))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> Type1ProgramEncoding::glyph_name(std::uint8_t code, StandardName standard_name) const
{
    if (const auto found = names.find(code)) {
        return found;
    }
    if (standard_base && standard_name != nullptr) {
        return standard_name(code);
    }
    return std::nullopt;
}

std::vector<std::string_view> type1_charset_names(std::string_view charset)
{
    std::vector<std::string_view> pieces;
    if (!utf8::is_valid(charset)) {
        return pieces;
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
            pieces.push_back(piece);
        }
        slash = next;
    }
    std::vector<std::string_view> names;
    names.reserve(pieces.size());
    for (const std::uint32_t position : name_order(pieces)) {
        if (names.empty() || names.back() != pieces[position]) {
            names.push_back(pieces[position]);
        }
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

const Type1GlyphNames& CachedType1Program::char_names() const
{
    return private_part().char_names;
}

const Type1GlyphWidths& CachedType1Program::charstring_widths() const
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
