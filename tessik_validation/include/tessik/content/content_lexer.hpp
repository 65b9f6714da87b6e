#pragma once

// The byte-level work done on a decoded content stream before its operations are decoded: a
// small token reader, cutting out inline images, the balance gate, the content syntax limits,
// the rewriting of d0 and d1, and the limits of decoded operands. None of it fails: malformed
// content only gives other tokens, flags or findings.
//
// Per stream the executor calls, in order: cut_inline_images on the decoded bytes;
// inspect_balanced_content_syntax on the ordinary content (the balance gate and the syntax
// limits in one pass; false: the stream is not executed); normalize_digit_suffixed_operators and
// then the reader's content-operation decoder; collect_operation_limit_findings on every operation.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/object.hpp>


namespace tessik::content_support {

enum class ContentTokenKind : std::uint8_t {
    Name,        // a solidus and the regular bytes after it
    Bare,        // a run of regular bytes: operators, numbers, true, false, null
    OpenArray,   // [
    CloseArray,  // ]
    Other,       // a literal or hexadecimal string, <<, and the single bytes ) > { }
};

// A token's kind and byte range: `start` is its first byte, `end` one past its last.
struct ContentTokenSpan {
    ContentTokenKind kind = ContentTokenKind::Other;
    std::size_t start = 0;
    std::size_t end = 0;
};

// A token with its payload: for a Name the bytes after the solidus with #-escapes decoded, for a
// Bare token its bytes; empty for the others.
struct ContentToken {
    ContentTokenKind kind = ContentTokenKind::Other;
    std::string bytes;
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const ContentToken&) const = default;
};

// The next token at or after `cursor`, without its payload; absent when only white-space and
// comments remain. Allocates nothing.
std::optional<ContentTokenSpan> scan_content_token(std::string_view bytes, std::size_t cursor);

// The next token with its payload; the following call continues at its `end`.
std::optional<ContentToken> next_content_token(std::string_view bytes, std::size_t cursor);

// A Type 3 glyph procedure that declares itself uncoloured: it starts with exactly six numbers
// and the d1 operator, nothing else before them. Its colour operators are then ignored.
bool is_uncolored_type3_glyph(std::string_view bytes);

// A name's bytes (without the solidus) with every # followed by two hexadecimal digits replaced
// by the byte they encode; any other # stays as it is.
std::string decode_pdf_name(std::string_view raw);

// Bytes that are either the caller's input, borrowed, or a new buffer. Take view() from the
// object where it finally rests: moving it may move a short owned buffer.
class ContentBytes {
public:
    explicit ContentBytes(std::string_view borrowed) : bytes_(borrowed) {}
    explicit ContentBytes(std::string owned) : bytes_(std::move(owned)) {}

    std::string_view view() const
    {
        return std::holds_alternative<std::string>(bytes_) ? std::string_view(std::get<std::string>(bytes_))
                                                            : std::get<std::string_view>(bytes_);
    }
    bool is_borrowed() const { return std::holds_alternative<std::string_view>(bytes_); }

private:
    std::variant<std::string_view, std::string> bytes_;
};

// Told the facts of each inline image as it is read; false stops the reading.
using InlineImageVisitor = std::function<bool(const InlineImage& image)>;

// A content stream with its inline images cut out: each image (from the end of the token before
// its BI to the end of its EI) is replaced by " BI ", and `visit` is told its facts in order as
// it is read, so that no more than one image is held at a time however many the stream has. The
// input itself when it holds no inline image. Once `visit` stops the reading, the rest of the
// input is copied as it is.
//
// Here and below, `blocks_classified`, where given, grows by the blocks of 64 bytes the byte
// searches read: the lexer's work, which grows with the content alone.
ContentBytes cut_inline_images(std::string_view bytes, const InlineImageVisitor& visit,
                               std::uint64_t* blocks_classified = nullptr);

// LZW or LZWDecode.
bool is_lzw_filter(std::string_view name);
// The filters PDF/A-2 allows on inline images, in full and abbreviated form.
bool is_pdfa2_inline_filter(std::string_view name);

// False for a >> or ] that closes nothing, an unterminated literal or hexadecimal string, a
// trailing <, or dictionaries or arrays left open; an empty stream is balanced.
bool content_syntax_is_balanced(std::string_view bytes);

// Literal strings over 32767 and 65535 bytes (escapes counted as written), hexadecimal strings
// with an odd digit count or a non-hexadecimal byte, names over 127 decoded bytes, nonzero
// numbers below 1.175e-38 and reals beyond 3.403e38 (both read in double precision from the
// written token, which the operands' single precision cannot tell apart from infinity), appended
// to the summary with `object_id` and descriptions starting with `context`.
void inspect_content_syntax_limits(std::string_view bytes, std::optional<PdfObjectId> object_id,
                                   std::string_view context, ContentExecutionSummary& summary);

// Both of the above in one pass over the bytes: false, with nothing recorded, when
// content_syntax_is_balanced refuses them; else true with the findings of
// inspect_content_syntax_limits appended.
bool inspect_balanced_content_syntax(std::string_view bytes, std::optional<PdfObjectId> object_id,
                                     std::string_view context, ContentExecutionSummary& summary,
                                     std::uint64_t* blocks_classified = nullptr);

// The bytes with every bare d0 or d1 replaced by n, so that the operation decoder never sees the
// glyph-metric operators; borrowed when there is none.
ContentBytes normalize_digit_suffixed_operators(std::string_view bytes, std::uint64_t* blocks_classified = nullptr);

// Integers outside the 32-bit range, reals that are not finite or beyond 32767, and strings over
// 32767 and 65535 bytes in one decoded operand, arrays and dictionary values included.
void collect_content_object_limit_findings(const pdf::Object& value, std::optional<PdfObjectId> object_id,
                                           std::string_view context, ContentExecutionSummary& summary);

namespace operand_limits {

inline constexpr std::size_t pdfa_1_string_bytes = 65535;
inline constexpr std::size_t pdfa_2_string_bytes = 32767;
inline constexpr float pdfa_1_real_magnitude = 32767.0F;

// True when the operand is a scalar within every limit above, as nearly every operand is; false
// for an array or a dictionary, whose elements need a look of their own.
inline bool within_scalar_limits(const pdf::Object& value)
{
    switch (value.type()) {
    case pdf::Object::Type::Integer: {
        const std::int64_t integer = *value.as_integer();
        return integer >= std::numeric_limits<std::int32_t>::min() && integer <= std::numeric_limits<std::int32_t>::max();
    }
    case pdf::Object::Type::Real: {
        const float real = *value.as_real();
        return std::isfinite(real) && std::fabs(real) <= pdfa_1_real_magnitude;
    }
    case pdf::Object::Type::String: return value.as_string()->bytes.size() <= pdfa_2_string_bytes;
    case pdf::Object::Type::Array:
    case pdf::Object::Type::Dictionary: return false;
    default: return true;
    }
}

}  // namespace operand_limits

// collect_content_object_limit_findings for one operand of an operation, with the context
// "{stream_context}/{operator}".
void collect_operand_limit_findings(const pdf::ContentOperation& operation, const pdf::Object& operand,
                                    std::optional<PdfObjectId> object_id, std::string_view stream_context,
                                    ContentExecutionSummary& summary);

// The same for every operand of the operation. Inline, as it runs on every operation: operands
// within the limits, nearly all, are settled here without a call.
inline void collect_operation_limit_findings(const pdf::ContentOperation& operation, std::optional<PdfObjectId> object_id,
                                             std::string_view stream_context, ContentExecutionSummary& summary)
{
    for (const pdf::Object& operand : operation.operands) {
        if (!operand_limits::within_scalar_limits(operand)) [[unlikely]] {
            collect_operand_limit_findings(operation, operand, object_id, stream_context, summary);
        }
    }
}

// The shortest decimal text without exponent that reads back as the same value, as the
// descriptions write numbers ("inf" and "-inf" for infinite values). A double of 1e17 or more
// writes the significant digits of that shortest form followed by zeros.
std::string shortest_decimal(double value);
std::string shortest_decimal(float value);

}  // namespace tessik::content_support
