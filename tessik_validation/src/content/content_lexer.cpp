#include <tessik/content/content_lexer.hpp>

#include "content_tokens.hpp"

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
    explicit BareKeywordFinder(std::string_view bytes, std::uint64_t* blocks_classified)
        : bytes_(bytes), structures_(bytes, blocks_classified)
    {
    }

    // The position of the next such token, or npos. Flattened: the block search it runs for
    // every string, comment and bracket is worth inlining whatever the compiler guesses.
    [[gnu::flatten]] std::size_t next()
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
                return take_candidate();
            }
            step_over(structure);
        }
    }

    // Array nesting at the last token found (saturating at both ends).
    std::size_t array_depth() const { return array_depth_; }
    // The end of the token before the last one found, or where the search was (re)started.
    std::size_t previous_token_end() const { return previous_token_end_; }

    // Continues from `position`, a place between tokens, as if the stream started there: the
    // position of the next such token, or npos.
    std::size_t next_from(std::size_t position)
    {
        cursor_ = previous_token_end_ = position;
        array_depth_ = 0;
        candidate_ = find_candidate(position);
        return is_short_plain_stretch(position, candidate_) ? take_candidate() : next();
    }

private:
    using Structures =
        std::conditional_t<CountsArrays, tokens::ByteSetScanner<'(', '%', '<', '[', ']'>, tokens::ByteSetScanner<'(', '%', '<'>>;
    static constexpr std::size_t unknown = std::string_view::npos - 1;
    // Between two inline images lie a few operators: reading those bytes one by one costs less than
    // classifying the blocks they span.
    static constexpr std::size_t short_stretch = 48;

    // A short stretch without a string, comment or bracket (one the search keeps) in it.
    bool is_short_plain_stretch(std::size_t from, std::size_t to) const
    {
        return to - from <= short_stretch && !Structures::holds_any(bytes_, from, to);
    }

    std::size_t take_candidate()
    {
        note_tokens_before(candidate_);
        const std::size_t found = candidate_;
        cursor_ = found + 2;
        candidate_ = unknown;
        return found;
    }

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
    Structures structures_;
    std::size_t cursor_ = 0;  // a place between tokens, outside strings and comments
    std::size_t candidate_ = unknown;
    std::size_t array_depth_ = 0;
    std::size_t previous_token_end_ = 0;
};

// What the value after a key of an image dictionary tells of the image.
enum class ImageValue : std::uint8_t { Ignored, Filter, ColorSpace, Interpolate, Intent };

inline ImageValue value_after_key(std::string_view key)
{
    using tokens::spells;
    switch (key.size()) {
    case 1: return key[0] == 'F' ? ImageValue::Filter : key[0] == 'I' ? ImageValue::Interpolate : ImageValue::Ignored;
    case 2: return spells(key, "CS") ? ImageValue::ColorSpace : ImageValue::Ignored;
    case 6: return spells(key, "Filter") ? ImageValue::Filter : spells(key, "Intent") ? ImageValue::Intent : ImageValue::Ignored;
    case 10: return spells(key, "ColorSpace") ? ImageValue::ColorSpace : ImageValue::Ignored;
    case 11: return spells(key, "Interpolate") ? ImageValue::Interpolate : ImageValue::Ignored;
    default: return ImageValue::Ignored;
    }
}

// The expectations while an inline image's dictionary is read, one token at a time.
class ImageDictionaryReader {
public:
    explicit ImageDictionaryReader(InlineImage& image) : image_(image) {}

    [[gnu::always_inline]] void name(std::string_view decoded)
    {
        if (expected_ == ImageValue::ColorSpace) {
            image_.color_space.emplace(decoded);
        } else if (expected_ == ImageValue::Intent) {
            image_.rendering_intent.emplace(decoded);
        } else if (expected_ == ImageValue::Filter || filter_array_depth_ > 0) {
            if (is_lzw_filter(decoded)) {
                image_.has_lzw = true;
            }
            if (!is_pdfa2_inline_filter(decoded)) {
                image_.has_invalid_pdfa2_filter = true;
            }
        } else {
            expected_ = value_after_key(decoded);
            return;
        }
        expected_ = ImageValue::Ignored;
    }

    void open_array()
    {
        if (expected_ == ImageValue::Filter) {
            filter_array_depth_ = 1;
        } else if (filter_array_depth_ > 0) {
            ++filter_array_depth_;
        }
        expected_ = ImageValue::Ignored;
    }

    void close_array()
    {
        if (filter_array_depth_ > 0) {
            --filter_array_depth_;
        }
        expected_ = ImageValue::Ignored;
    }

    void bare(std::string_view token)
    {
        if (expected_ == ImageValue::Interpolate && tokens::spells(token, "true")) {
            image_.has_interpolate = true;
        }
        expected_ = ImageValue::Ignored;
    }

    void other() { expected_ = ImageValue::Ignored; }

private:
    InlineImage& image_;
    ImageValue expected_ = ImageValue::Ignored;
    std::size_t filter_array_depth_ = 0;  // 0: not inside a filter array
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

// The bytes of a name that need no decoding: regular bytes other than #.
constexpr bool is_plain_name_byte(unsigned char byte) { return !pdf::is_pdf_boundary(byte) && byte != '#'; }

inline std::size_t end_of_plain_name(std::string_view bytes, std::size_t position)
{
    while (position < bytes.size() && tokens::byte_table<is_plain_name_byte>[byte_at(bytes, position)]) {
        ++position;
    }
    return position;
}

// Where the quick read of an image dictionary stopped: just past its ID, or at the start of the
// first token it leaves to the token-by-token read.
struct QuickFieldsEnd {
    std::size_t cursor = 0;
    bool at_data = false;
};

// Reads the tokens nearly every image dictionary is made of (names without escapes, numbers,
// keywords, brackets) straight from the bytes, without token objects. It stops before anything
// else (a string, a comment, an escaped name, the data's end) so that the token-by-token read
// takes over there in the same state.
QuickFieldsEnd read_plain_fields(std::string_view bytes, std::size_t cursor, ImageDictionaryReader& reader)
{
    for (;;) {
        while (cursor < bytes.size() && tokens::is_whitespace(byte_at(bytes, cursor))) {
            ++cursor;
        }
        if (cursor >= bytes.size()) {
            return {cursor, false};
        }
        switch (bytes[cursor]) {
        case '/': {
            const std::size_t end = end_of_plain_name(bytes, cursor + 1);
            if (end < bytes.size() && bytes[end] == '#') {
                return {cursor, false};
            }
            reader.name(tokens::slice(bytes, cursor + 1, end));
            cursor = end;
            break;
        }
        case '[': reader.open_array(), ++cursor; break;
        case ']': reader.close_array(), ++cursor; break;
        default: {
            if (is_boundary(byte_at(bytes, cursor))) {
                return {cursor, false};
            }
            const std::size_t end = tokens::end_of_regular_run(bytes, cursor);
            const std::string_view text = tokens::slice(bytes, cursor, end);
            if (tokens::spells(text, "ID")) {
                return {end, true};
            }
            reader.bare(text);
            cursor = end;
        }
        }
    }
}

// The rest of an image dictionary from `cursor`, one general token at a time; the end of the
// ID, or nothing when the tokens run out before it.
std::optional<std::size_t> read_fields_token_by_token(std::string_view bytes, std::size_t cursor,
                                                      ImageDictionaryReader& reader)
{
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
                return token->end;
            }
            reader.bare(text);
            break;
        case ContentTokenKind::Other: reader.other(); break;
        }
    }
    return std::nullopt;
}

// Reads the image dictionary after a BI ending at `cursor` into `image`; the position of the end
// of the image's data, or nothing when the tokens run out before ID.
std::optional<std::size_t> read_inline_image(std::string_view bytes, std::size_t cursor, InlineImage& image)
{
    ImageDictionaryReader reader(image);
    const QuickFieldsEnd quick = read_plain_fields(bytes, cursor, reader);
    const std::optional<std::size_t> data =
        quick.at_data ? quick.cursor : read_fields_token_by_token(bytes, quick.cursor, reader);
    if (!data) {
        return std::nullopt;
    }
    return end_of_image_data(bytes, *data);
}

// The inline images of a stream, one after the other, with the range each one's cut spans. One
// image is held at a time, read in place of the one before.
class InlineImageCutter {
public:
    InlineImageCutter(std::string_view bytes, std::uint64_t* blocks_classified)
        : bytes_(bytes), finder_(bytes, blocks_classified)
    {
    }

    // Reads the next image; false when no further image is complete.
    bool next()
    {
        const bool after_image = cut_end_ != 0;
        for (std::size_t at = after_image ? finder_.next_from(cut_end_) : finder_.next(); at != std::string_view::npos;
             at = finder_.next()) {
            if (finder_.array_depth() != 0) {
                continue;
            }
            image_ = InlineImage{};
            const auto end = read_inline_image(bytes_, at + 2, image_);
            if (!end) {
                return false;
            }
            cut_start_ = finder_.previous_token_end();
            cut_end_ = *end;
            return true;
        }
        return false;
    }

    // The image read last.
    const InlineImage& image() const { return image_; }
    // From the end of the token before the image's BI to the end of its data.
    std::size_t cut_start() const { return cut_start_; }
    std::size_t cut_end() const { return cut_end_; }

private:
    std::string_view bytes_;
    InlineImage image_;
    BareKeywordFinder<true, 'B', 'I'> finder_;
    std::size_t cut_start_ = 0;
    std::size_t cut_end_ = 0;
};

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

ContentBytes cut_inline_images(std::string_view bytes, const InlineImageVisitor& visit,
                               std::uint64_t* blocks_classified)
{
    InlineImageCutter cutter(bytes, blocks_classified);
    if (!cutter.next()) {
        return ContentBytes(bytes);
    }
    std::string ordinary;
    ordinary.reserve(bytes.size());  // each cut is longer than the " BI " put in its place
    std::size_t copied = 0;          // the input before this is already in `ordinary` or replaced
    do {
        if (!visit(cutter.image())) {
            break;
        }
        ordinary.append(bytes.substr(copied, cutter.cut_start() - copied));
        ordinary.append(" BI ");
        copied = cutter.cut_end();
    } while (cutter.next());
    ordinary.append(bytes.substr(copied));
    return ContentBytes(std::move(ordinary));
}

bool is_lzw_filter(std::string_view name) { return tokens::spells(name, "LZW") || tokens::spells(name, "LZWDecode"); }

bool is_pdfa2_inline_filter(std::string_view name)
{
    // By length first: every inline image with a filter asks, and most names then need one
    // comparison.
    using tokens::spells;
    switch (name.size()) {
    case 2: return spells(name, "Fl") || spells(name, "RL");
    case 3: return spells(name, "DCT") || spells(name, "CCF") || spells(name, "A85") || spells(name, "AHx");
    case 9: return spells(name, "DCTDecode");
    case 11: return spells(name, "FlateDecode");
    case 13: return spells(name, "ASCII85Decode");
    case 14: return spells(name, "CCITTFaxDecode") || spells(name, "ASCIIHexDecode");
    case 15: return spells(name, "RunLengthDecode");
    default: return false;
    }
}

ContentBytes normalize_digit_suffixed_operators(std::string_view bytes, std::uint64_t* blocks_classified)
{
    std::string normalized;
    std::size_t copied = 0;
    BareKeywordFinder<false, 'd', '0', '1'> finder(bytes, blocks_classified);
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
