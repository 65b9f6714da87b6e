#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/error.hpp>
#include <tessik/pdf/lexer.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::pdf {

// Arrays and dictionaries nested deeper than this fail to parse (see fixed_ceilings.hpp).
inline constexpr std::size_t max_object_nesting = fixed_ceilings::object_nesting;

// Reads direct objects (null, booleans, numbers, names, strings, arrays, dictionaries and
// references) from a byte buffer. Streams and indirect-object framing belong to the loader.
// One parser is reused for many objects, so its scratch space is allocated once.
class Parser {
public:
    struct Options {
        // Names and strings that need no decoding point into the source bytes, which must then
        // outlive the objects; otherwise all bytes are copied into the arena.
        bool borrow_source = true;
        // Whether "n g R" forms a reference (content streams have no references).
        bool references = true;
        // Whether hexadecimal strings may hold invalid digits (Lexer::admit_invalid_hex_digits).
        bool invalid_hex_digits = false;
    };

    Parser(std::string_view bytes, Arena& arena) : Parser(bytes, arena, Options{}) {}
    Parser(std::string_view bytes, Arena& arena, Options options);

    Lexer& lexer() { return lexer_; }

    // Reads the object that starts at the lexer's position.
    [[nodiscard]] std::expected<Object, Error> read_object();
    // Reads the object whose first token the caller has already taken from lexer().
    [[nodiscard]] std::expected<Object, Error> read_object(const Token& first);

private:
    struct Frame {
        bool dictionary = false;
        bool has_key = false;
        std::size_t start = 0;  // first scratch slot of this container
        DictionaryKey key{};  // the pending key of a dictionary
    };

    // Reads a token that is a whole object; an error when it cannot stand alone.
    std::optional<Error> scalar(const Token& token, Object& out);
    Object integer_or_reference(const Token& token);
    Error failure(const Token& token, std::string_view what) const;
    void reset();
    Token next_token();
    // Puts a token read ahead back, so the lexer stands right after the object.
    void unread_pending();
    [[nodiscard]] std::unexpected<Error> fail(Error error);

    Lexer lexer_;
    Arena& arena_;
    Options options_;
    std::vector<Frame> frames_;
    std::vector<Object> items_;
    std::vector<DictionaryEntry> entries_;
    std::optional<Token> pending_;  // a token read ahead while looking for "n g R"
};

}  // namespace tessik::pdf
