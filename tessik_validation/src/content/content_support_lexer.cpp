#include <tessik/content/content_support_lexer.hpp>

#include "content_support_tokens.hpp"

#include <tessik/pdf/lexical.hpp>

#include <algorithm>
#include <array>

namespace tessik::content_support {
namespace {

using tokens::byte_at;
using tokens::end_of_comment;
using tokens::end_of_literal_string;
using tokens::find_byte;
using tokens::is_boundary;

// The bytes the balance gate acts on; runs of other bytes are skipped a table lookup at a time.
constexpr std::array<bool, 256> balance_table = [] {
    std::array<bool, 256> table{};
    for (const unsigned char byte : {'%', '(', '<', '>', '[', ']'}) {
        table[byte] = true;
    }
    return table;
}();

// Whether the two bytes occur somewhere with a boundary (or the data's edge) on both sides, as a
// token of their own would. When they do not, no token can be them and a pass looking for one
// can be skipped.
bool occurs_standalone(std::string_view bytes, std::string_view two)
{
    for (std::size_t at = bytes.find(two); at != std::string_view::npos; at = bytes.find(two, at + 1)) {
        if ((at == 0 || is_boundary(byte_at(bytes, at - 1))) && tokens::is_boundary_at(bytes, at + 2)) {
            return true;
        }
    }
    return false;
}

// The expectations while an inline image's dictionary is read.
struct ImageDictionaryReader {
    InlineImage image;
    bool filter_value = false;
    bool color_space_value = false;
    bool interpolate_value = false;
    bool intent_value = false;
    std::size_t filter_array_depth = 0;  // 0: not inside a filter array

    void clear_expectations()
    {
        filter_value = color_space_value = interpolate_value = intent_value = false;
    }

    void name(std::string decoded)
    {
        if (color_space_value) {
            image.color_space = std::move(decoded);
            color_space_value = false;
        } else if (intent_value) {
            image.rendering_intent = std::move(decoded);
            color_space_value = intent_value = false;
        } else if (filter_value || filter_array_depth > 0) {
            image.has_lzw = image.has_lzw || is_lzw_filter(decoded);
            image.has_invalid_pdfa2_filter = image.has_invalid_pdfa2_filter || !is_pdfa2_inline_filter(decoded);
            filter_value = color_space_value = intent_value = false;
        } else {
            filter_array_depth = 0;
            filter_value = decoded == "F" || decoded == "Filter";
            color_space_value = decoded == "CS" || decoded == "ColorSpace";
            interpolate_value = decoded == "I" || decoded == "Interpolate";
            intent_value = decoded == "Intent";
        }
    }

    void open_array()
    {
        if (filter_value) {
            filter_array_depth = 1;
            filter_value = false;
        } else if (filter_array_depth > 0) {
            ++filter_array_depth;
        } else {
            clear_expectations();
        }
    }

    void close_array()
    {
        if (filter_array_depth > 0) {
            --filter_array_depth;
        } else {
            clear_expectations();
        }
    }

    void bare(std::string_view token)
    {
        if (interpolate_value) {
            image.has_interpolate = image.has_interpolate || token == "true";
            interpolate_value = false;
        } else {
            clear_expectations();
        }
    }
};

// A bare token of exactly two bytes, such as BI or d0.
bool is_bare(std::string_view bytes, const ContentTokenSpan& token, const char (&text)[3])
{
    return token.kind == ContentTokenKind::Bare && token.end - token.start == 2 && bytes[token.start] == text[0] &&
           bytes[token.start + 1] == text[1];
}

// Where the image whose data starts at `from` ends: just past the first EI with a boundary
// before the E and after the I (or the data's end), else the data's end.
std::size_t end_of_image_data(std::string_view bytes, std::size_t from)
{
    for (std::size_t position = find_byte(bytes, from, 'E'); position != std::string_view::npos;
         position = find_byte(bytes, position + 1, 'E')) {
        if (position + 1 < bytes.size() && bytes[position + 1] == 'I' && position > 0 &&
            is_boundary(byte_at(bytes, position - 1)) &&
            (position + 2 >= bytes.size() || is_boundary(byte_at(bytes, position + 2)))) {
            return position + 2;
        }
    }
    return bytes.size();
}

// Reads the image dictionary after a BI ending at `cursor`; the image and the position of the
// end of its data, or nothing when the tokens run out before ID.
std::optional<std::pair<InlineImage, std::size_t>> read_inline_image(std::string_view bytes, std::size_t cursor)
{
    ImageDictionaryReader reader;
    while (const auto token = tokens::scan(bytes, cursor)) {
        cursor = token->end;
        const std::string_view text = bytes.substr(token->start, token->end - token->start);
        switch (token->kind) {
        case ContentTokenKind::Name: reader.name(decode_pdf_name(text.substr(1))); break;
        case ContentTokenKind::OpenArray: reader.open_array(); break;
        case ContentTokenKind::CloseArray: reader.close_array(); break;
        case ContentTokenKind::Bare:
            if (text == "ID") {
                return std::pair(std::move(reader.image), end_of_image_data(bytes, token->end));
            }
            reader.bare(text);
            break;
        case ContentTokenKind::Other: reader.clear_expectations(); break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ContentTokenSpan> scan_content_token(std::string_view bytes, std::size_t cursor)
{
    return tokens::scan(bytes, cursor);
}

std::optional<ContentToken> next_content_token(std::string_view bytes, std::size_t cursor)
{
    const auto span = tokens::scan(bytes, cursor);
    if (!span) {
        return std::nullopt;
    }
    ContentToken token{.kind = span->kind, .bytes = {}, .start = span->start, .end = span->end};
    const std::string_view text = bytes.substr(span->start, span->end - span->start);
    if (span->kind == ContentTokenKind::Name) {
        token.bytes = decode_pdf_name(text.substr(1));
    } else if (span->kind == ContentTokenKind::Bare) {
        token.bytes = std::string(text);
    }
    return token;
}

bool is_uncolored_type3_glyph(std::string_view bytes)
{
    constexpr std::size_t glyph_metrics = 6;  // wx wy llx lly urx ury
    std::size_t numbers = 0;
    std::size_t cursor = 0;
    while (const auto span = tokens::scan(bytes, cursor)) {
        cursor = span->end;
        if (span->kind != ContentTokenKind::Bare) {
            return false;
        }
        const std::string_view text = bytes.substr(span->start, span->end - span->start);
        if (text == "d1") {
            return numbers == glyph_metrics;
        }
        if (!tokens::is_decimal_number(text) || ++numbers > glyph_metrics) {
            return false;
        }
    }
    return false;
}

std::string decode_pdf_name(std::string_view raw)
{
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t index = 0; index < raw.size(); ++index) {
        if (raw[index] == '#' && index + 2 < raw.size()) {
            const auto high = pdf::hex_value(byte_at(raw, index + 1));
            const auto low = pdf::hex_value(byte_at(raw, index + 2));
            if (high && low) {
                decoded.push_back(static_cast<char>((*high << 4) | *low));
                index += 2;
                continue;
            }
        }
        decoded.push_back(raw[index]);
    }
    return decoded;
}

InlineImageTokenization tokenize_inline_images(std::string_view bytes)
{
    InlineImageTokenization result{ContentBytes(bytes), {}};
    // No BI stands alone: no token can be one, and the stream stays as it is.
    if (!occurs_standalone(bytes, "BI")) {
        return result;
    }
    std::string ordinary;
    std::size_t copied = 0;  // the input before this is already in `ordinary` or replaced
    std::size_t cursor = 0;
    std::size_t array_depth = 0;
    while (const auto token = tokens::scan(bytes, cursor)) {
        const std::size_t search_start = cursor;
        cursor = token->end;
        if (token->kind == ContentTokenKind::OpenArray) {
            array_depth = array_depth == static_cast<std::size_t>(-1) ? array_depth : array_depth + 1;
            continue;
        }
        if (token->kind == ContentTokenKind::CloseArray) {
            array_depth = array_depth == 0 ? 0 : array_depth - 1;
            continue;
        }
        if (array_depth != 0 || !is_bare(bytes, *token, "BI")) {
            continue;
        }
        auto image = read_inline_image(bytes, token->end);
        if (!image) {
            break;
        }
        if (result.images.empty()) {
            ordinary.reserve(bytes.size());
        }
        ordinary.append(bytes.substr(copied, search_start - copied));
        ordinary.append(" BI ");
        result.images.push_back(std::move(image->first));
        copied = cursor = image->second;
        array_depth = 0;
    }
    if (!result.images.empty()) {
        ordinary.append(bytes.substr(copied));
        result.ordinary_content = ContentBytes(std::move(ordinary));
    }
    return result;
}

bool is_lzw_filter(std::string_view name) { return name == "LZW" || name == "LZWDecode"; }

bool is_pdfa2_inline_filter(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> allowed = {
        "FlateDecode",    "Fl",  "RunLengthDecode", "RL",  "DCTDecode",      "DCT",
        "CCITTFaxDecode", "CCF", "ASCII85Decode",   "A85", "ASCIIHexDecode", "AHx",
    };
    return std::ranges::find(allowed, name) != allowed.end();
}

bool content_syntax_is_balanced(std::string_view bytes)
{
    std::size_t dictionaries = 0;
    std::size_t arrays = 0;
    std::size_t position = 0;
    while (position < bytes.size()) {
        while (position < bytes.size() && !balance_table[byte_at(bytes, position)]) {
            ++position;
        }
        if (position >= bytes.size()) {
            break;
        }
        switch (bytes[position]) {
        case '%':
            position = end_of_comment(bytes, position);
            if (position == std::string_view::npos) {
                return dictionaries == 0 && arrays == 0;
            }
            break;
        case '(': {
            const auto end = pdf::literal_string_end(bytes, position);
            if (!end) {
                return false;
            }
            position = *end;
            break;
        }
        case '<':
            if (position + 1 >= bytes.size()) {
                return false;
            }
            if (bytes[position + 1] == '<') {
                ++dictionaries;
                position += 2;
            } else {
                const std::size_t close = find_byte(bytes, position + 1, '>');
                if (close == std::string_view::npos) {
                    return false;
                }
                position = close + 1;
            }
            break;
        case '>':
            if (position + 1 < bytes.size() && bytes[position + 1] == '>') {
                if (dictionaries == 0) {
                    return false;
                }
                --dictionaries;
                position += 2;
            } else {
                ++position;
            }
            break;
        case '[':
            ++arrays;
            ++position;
            break;
        case ']':
            if (arrays == 0) {
                return false;
            }
            --arrays;
            ++position;
            break;
        default: ++position;
        }
    }
    return dictionaries == 0 && arrays == 0;
}

ContentBytes normalize_digit_suffixed_operators(std::string_view bytes)
{
    if (!occurs_standalone(bytes, "d0") && !occurs_standalone(bytes, "d1")) {
        return ContentBytes(bytes);
    }
    std::string normalized;
    std::size_t copied = 0;
    std::size_t cursor = 0;
    while (const auto token = tokens::scan(bytes, cursor)) {
        cursor = token->end;
        if (!is_bare(bytes, *token, "d0") && !is_bare(bytes, *token, "d1")) {
            continue;
        }
        if (copied == 0) {
            normalized.reserve(bytes.size());
        }
        normalized.append(bytes.substr(copied, token->start - copied));
        normalized.push_back('n');
        copied = token->end;
    }
    if (copied == 0) {
        return ContentBytes(bytes);
    }
    normalized.append(bytes.substr(copied));
    return ContentBytes(std::move(normalized));
}

}  // namespace tessik::content_support
