#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tessik/pdf/arena.hpp>

// The tokenizer of PDF syntax, shared by object parsing and content-stream decoding. It knows
// nothing of objects or operators: it cuts bytes into tokens and decodes token payloads.
namespace tessik::pdf {

enum class TokenKind : unsigned char {
    End,              // only white-space and comments remain
    Integer,          // digits with an optional sign
    Real,             // digits with an optional sign and one decimal point
    Name,             // a solidus and the regular bytes after it
    LiteralString,    // ( ... ) with balanced parentheses
    HexString,        // < ... >
    ArrayOpen,        // [
    ArrayClose,       // ]
    DictionaryOpen,   // <<
    DictionaryClose,  // >>
    BraceOpen,        // {
    BraceClose,       // }
    Keyword,          // any other run of regular bytes: true, obj, R, operators, garbage
    Error,            // bytes that form no token: an unterminated string, a stray ) or >
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t start = 0;  // first byte of the token
    std::size_t end = 0;    // one past its last byte
    // Integer: the value, saturated to the 64-bit range. Real: the value in single precision.
    std::int64_t integer = 0;
    float real = 0;
};

class Lexer {
public:
    explicit Lexer(std::string_view bytes, std::size_t position = 0) : bytes_(bytes), position_(position) {}

    // Lenient: a hexadecimal string holding a byte that is neither white-space nor a digit still
    // ends at its `>` (decode_hex_string reads such a byte as the digit 0), as readers take it.
    void admit_invalid_hex_digits() { invalid_hex_digits_ = true; }

    // Skips white-space and comments and reads the next token.
    Token next();

    std::size_t position() const { return position_; }
    void seek(std::size_t position) { position_ = position; }
    std::string_view bytes() const { return bytes_; }

    // The bytes a token covers, as written.
    std::string_view text(const Token& token) const { return bytes_.substr(token.start, token.end - token.start); }
    bool is_keyword(const Token& token, std::string_view keyword) const
    {
        return token.kind == TokenKind::Keyword && text(token) == keyword;
    }

    void skip_whitespace_and_comments();

private:
    Token finish(Token token, std::size_t end);
    Token read_number_or_keyword(std::size_t start);
    Token read_literal_string(std::size_t start);
    Token read_hex_string(std::size_t start);

    std::string_view bytes_;
    std::size_t position_;
    bool invalid_hex_digits_ = false;
};

// Payload decoders. Each returns a view of `raw` itself when nothing needs decoding and `borrow`
// is true; otherwise the decoded bytes are stored in the arena.

// `raw` is the token text of a Name, solidus included. A # not followed by two hexadecimal
// digits stands for itself.
std::string_view decode_name(std::string_view raw, Arena& arena, bool borrow);
// `raw` is the token text of a LiteralString, parentheses included.
std::string_view decode_literal_string(std::string_view raw, Arena& arena, bool borrow);
// `raw` is the token text of a HexString, angle brackets included; an odd last digit is
// completed with 0, and a byte that is neither white-space nor a digit (which only a lexer that
// admits invalid digits lets through) reads as the digit 0.
std::string_view decode_hex_string(std::string_view raw, Arena& arena);

}  // namespace tessik::pdf
