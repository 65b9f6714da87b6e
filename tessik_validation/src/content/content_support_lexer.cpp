#include <tessik/content/content_support_lexer.hpp>

#include "content_support_tokens.hpp"

#include <tessik/pdf/lexical.hpp>

#include <algorithm>
#include <array>
#include <type_traits>

namespace tessik::content_support {
namespace {

using tokens::byte_at;
using tokens::end_of_comment;
using tokens::end_of_literal_string;
using tokens::find_byte;
using tokens::is_boundary;

// Finds, in order, the bare tokens of two bytes that are `First` and one of `Seconds` (BI, or d0
// and d1). It steps from one string, comment or hexadecimal string to the next with a byte search
// (and from bracket to bracket when it keeps the array nesting): between them lie only plain
// tokens, where such a pair with a boundary on both sides and no solidus before it is a token of
// its own. Most streams hold no such pair at all, and the search then ends after one pass at the
// speed of a byte search.
template <bool CountsArrays, char First, char... Seconds>
class BareKeywordFinder {
public:
    explicit BareKeywordFinder(std::string_view bytes) : bytes_(bytes), structures_(bytes) {}

    // The position of the next such token, or npos.
    std::size_t next()
    {
        for (;;) {
            if (candidate_ == unknown || candidate_ < cursor_) {
                candidate_ = find_candidate(cursor_);
            }
            if (candidate_ == std::string_view::npos) {
                return candidate_;
            }
            const std::size_t structure = structures_.find(cursor_);
            if (structure == std::string_view::npos || candidate_ < structure) {
                note_tokens_before(candidate_);
                const std::size_t found = candidate_;
                cursor_ = found + 2;
                candidate_ = unknown;
                return found;
            }
            step_over(structure);
        }
    }

    // Array nesting at the last token found (saturating at both ends).
    std::size_t array_depth() const { return array_depth_; }
    // The end of the token before the last one found, or where the search was (re)started.
    std::size_t previous_token_end() const { return previous_token_end_; }

    // Continues from `position`, a place between tokens, as if the stream started there.
    void restart(std::size_t position)
    {
        cursor_ = previous_token_end_ = position;
        array_depth_ = 0;
        candidate_ = unknown;
    }

private:
    static constexpr std::size_t unknown = std::string_view::npos - 1;

    std::size_t find_candidate(std::size_t from) const
    {
        for (std::size_t at = tokens::find_pair<First, Seconds...>(bytes_, from); at != std::string_view::npos;
             at = tokens::find_pair<First, Seconds...>(bytes_, at + 1)) {
            const bool boundary_before = at == 0 || (is_boundary(byte_at(bytes_, at - 1)) && bytes_[at - 1] != '/');
            if (boundary_before && tokens::is_boundary_at(bytes_, at + 2)) {
                return at;
            }
        }
        return std::string_view::npos;
    }

    // Plain tokens between the cursor and `position` end where the white-space before it starts.
    void note_tokens_before(std::size_t position)
    {
        std::size_t end = position;
        while (end > cursor_ && tokens::is_whitespace(byte_at(bytes_, end - 1))) {
            --end;
        }
        if (end > cursor_) {
            previous_token_end_ = end;
        }
    }

    void step_over(std::size_t structure)
    {
        std::size_t end = structure + 1;
        switch (bytes_[structure]) {
        case '%':
            note_tokens_before(structure);
            end = end_of_comment(bytes_, structure);
            cursor_ = end == std::string_view::npos ? bytes_.size() : end;
            candidate_ = end == std::string_view::npos ? std::string_view::npos : candidate_;
            return;  // a comment is no token
        case '(': end = end_of_literal_string(bytes_, structure); break;
        case '<':
            if (structure + 1 < bytes_.size() && bytes_[structure + 1] == '<') {
                end = structure + 2;
            } else {
                const std::size_t close = find_byte(bytes_, structure + 1, '>');
                end = close == std::string_view::npos ? bytes_.size() : close + 1;
            }
            break;
        case '[': array_depth_ = array_depth_ == static_cast<std::size_t>(-1) ? array_depth_ : array_depth_ + 1; break;
        default: array_depth_ = array_depth_ == 0 ? 0 : array_depth_ - 1; break;  // ]
        }
        cursor_ = previous_token_end_ = end;
    }

    std::string_view bytes_;
    std::conditional_t<CountsArrays, tokens::ByteSetScanner<'(', '%', '<', '[', ']'>, tokens::ByteSetScanner<'(', '%', '<'>>
        structures_;
    std::size_t cursor_ = 0;  // a place between tokens, outside strings and comments
    std::size_t candidate_ = unknown;
    std::size_t array_depth_ = 0;
    std::size_t previous_token_end_ = 0;
};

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

    void name(std::string_view decoded)
    {
        if (color_space_value) {
            image.color_space = std::string(decoded);
            color_space_value = false;
        } else if (intent_value) {
            image.rendering_intent = std::string(decoded);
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

// Where the image whose data starts at `from` ends: just past the first EI with a boundary
// before the E and after the I (or the data's end), else the data's end.
std::size_t end_of_image_data(std::string_view bytes, std::size_t from)
{
    for (std::size_t position = tokens::find_pair<'E', 'I'>(bytes, from); position != std::string_view::npos;
         position = tokens::find_pair<'E', 'I'>(bytes, position + 1)) {
        if (position > 0 && is_boundary(byte_at(bytes, position - 1)) && tokens::is_boundary_at(bytes, position + 2)) {
            return position + 2;
        }
    }
    return bytes.size();
}

// A name token's bytes after the solidus, decoded: most names hold no escape and are used as
// they stand.
class NameReader {
public:
    std::string_view decoded(std::string_view raw)
    {
        // Names are a few bytes long: a plain loop costs less than a call to a byte search.
        if (std::ranges::find(raw, '#') == raw.end()) {
            return raw;
        }
        decoded_ = decode_pdf_name(raw);
        return decoded_;
    }

private:
    std::string decoded_;
};

// Reads the image dictionary after a BI ending at `cursor`; the image and the position of the
// end of its data, or nothing when the tokens run out before ID.
std::optional<std::pair<InlineImage, std::size_t>> read_inline_image(std::string_view bytes, std::size_t cursor)
{
    ImageDictionaryReader reader;
    NameReader names;
    while (const auto token = tokens::scan(bytes, cursor)) {
        cursor = token->end;
        const std::string_view text = bytes.substr(token->start, token->end - token->start);
        switch (token->kind) {
        case ContentTokenKind::Name: reader.name(names.decoded(text.substr(1))); break;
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
    std::string ordinary;
    std::size_t copied = 0;  // the input before this is already in `ordinary` or replaced
    BareKeywordFinder<true, 'B', 'I'> finder(bytes);
    for (std::size_t at = finder.next(); at != std::string_view::npos; at = finder.next()) {
        if (finder.array_depth() != 0) {
            continue;
        }
        auto image = read_inline_image(bytes, at + 2);
        if (!image) {
            break;
        }
        if (result.images.empty()) {
            ordinary.reserve(bytes.size());
        }
        ordinary.append(bytes.substr(copied, finder.previous_token_end() - copied));
        ordinary.append(" BI ");
        result.images.push_back(std::move(image->first));
        copied = image->second;
        finder.restart(copied);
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

ContentBytes normalize_digit_suffixed_operators(std::string_view bytes)
{
    std::string normalized;
    std::size_t copied = 0;
    BareKeywordFinder<false, 'd', '0', '1'> finder(bytes);
    for (std::size_t at = finder.next(); at != std::string_view::npos; at = finder.next()) {
        if (copied == 0) {
            normalized.reserve(bytes.size());
        }
        normalized.append(bytes.substr(copied, at - copied));
        normalized.push_back('n');
        copied = at + 2;
    }
    if (copied == 0) {
        return ContentBytes(bytes);
    }
    normalized.append(bytes.substr(copied));
    return ContentBytes(std::move(normalized));
}

}  // namespace tessik::content_support
