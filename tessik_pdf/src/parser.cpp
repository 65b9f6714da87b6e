/*
 * Turns PDF tokens into Object values without recursion. read_object() loops over tokens. Arrays
 * and dictionaries still open are kept in frames_, and their finished children wait in items_ and
 * entries_, stacks shared by all nesting levels, until the closing token moves them into the
 * arena. Telling an integer from a reference such as `12 0 R` takes lookahead, so one token may be
 * parked in pending_. Inside the loop further tokens must therefore come from next_token(), and
 * each way out of a read puts a parked token back into the lexer.
 */
#include <tessik/pdf/parser.hpp>

#include <iterator>
#include <span>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include <tessik/pdf/lexical.hpp>

namespace tessik::pdf {
namespace {

// Names, strings and containers hold 32-bit sizes.
constexpr std::size_t max_count = std::numeric_limits<std::uint32_t>::max();

// A sign makes this false, so `+12` remains a plain integer and cannot start a reference. Empty
// text is false too.
bool is_unsigned_digits(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    for (const char byte : text) {
        if (!is_decimal_digit(static_cast<unsigned char>(byte))) {
            return false;
        }
    }
    return true;
}

// Measures the raw span in the source, before decoding. A token of exactly max_count bytes still
// passes.
std::optional<Error> token_too_long(const Token& token)
{
    if (token.end - token.start <= max_count) {
        return std::nullopt;
    }
    return Error{ErrorKind::LimitExceeded, fmt::format("token too long at offset {}", token.start)};
}

}  // namespace

Parser::Parser(std::string_view bytes, Arena& arena, Options options)
    : lexer_(bytes), arena_(arena), options_(options)
{
    if (options.invalid_hex_digits) {
        lexer_.admit_invalid_hex_digits();
    }
}

Error Parser::failure(const Token& token, std::string_view what) const
{
    return Error{ErrorKind::Syntax, fmt::format("{} at offset {}", what, token.start)};
}

void Parser::reset()
{
    // Has to come first: the lexer returns to the start of the parked token, which would otherwise
    // be skipped by the next read.
    unread_pending();
    frames_.clear();
    items_.clear();
    entries_.clear();
}

// The message and its offset are already formatted when this runs, so moving the lexer in reset()
// does not change them. The parser can start another read afterwards.
std::unexpected<Error> Parser::fail(Error error)
{
    reset();
    return std::unexpected(std::move(error));
}

// With `12 0 R` the result is ObjectId{12, 0}. With `12 0 5` the result is 12, and 0 is parked in
// pending_; next_token() then hands out 0, which is tried in turn as the start of a reference with
// 5.
Object Parser::integer_or_reference(const Token& token)
{
    const Object integer(token.integer);
    // Only digits and at most 4294967295, so the cast to 32 bits below loses nothing.
    if (!options_.references || !is_unsigned_digits(lexer_.text(token)) ||
        token.integer > std::numeric_limits<std::uint32_t>::max()) {
        return integer;
    }
    // Cheap byte checks first: most integers are not followed by another unsigned integer.
    const std::size_t resume = lexer_.position();
    lexer_.skip_whitespace_and_comments();
    const std::string_view bytes = lexer_.bytes();
    if (lexer_.position() >= bytes.size() || !is_decimal_digit(static_cast<unsigned char>(bytes[lexer_.position()]))) {
        // Back to just behind the integer, so the whitespace looked over does not count as read.
        lexer_.seek(resume);
        return integer;
    }
    // The second number is kept as the next token when no R follows, so that runs of numbers
    // are read once.
    const Token generation = lexer_.next();
    lexer_.skip_whitespace_and_comments();
    const std::size_t after_generation = lexer_.position();
    // The boundary test keeps `1 0 Rx` from being read as a reference followed by stray text.
    if (generation.kind == TokenKind::Integer && is_unsigned_digits(lexer_.text(generation)) &&
        generation.integer <= std::numeric_limits<std::uint16_t>::max() && after_generation < bytes.size() &&
        bytes[after_generation] == 'R' && is_pdf_boundary_at(bytes, after_generation + 1)) {
        lexer_.seek(after_generation + 1);
        return Object(ObjectId{static_cast<std::uint32_t>(token.integer), static_cast<std::uint16_t>(generation.integer)});
    }
    // Parked whatever its kind: in `1 2.5` the second token is a Real and waits here just the
    // same.
    pending_ = generation;
    return integer;
}

Token Parser::next_token()
{
    if (pending_) {
        const Token token = *pending_;
        // The lookahead left the lexer beyond the whitespace after this token. Going back to its
        // end puts the lexer where integer_or_reference() expects it if this token is an integer
        // as well.
        lexer_.seek(token.end);
        pending_.reset();
        return token;
    }
    return lexer_.next();
}

void Parser::unread_pending()
{
    if (pending_) {
        lexer_.seek(pending_->start);
        pending_.reset();
    }
}

// Assigns `out` only on success. An integer may leave a parked token behind, so the caller must go
// on with next_token().
std::optional<Error> Parser::scalar(const Token& token, Object& out)
{
    if (auto error = token_too_long(token)) {
        return error;
    }
    switch (token.kind) {
    case TokenKind::Integer:
        out = integer_or_reference(token);
        return std::nullopt;
    case TokenKind::Real:
        out = Object(token.real);
        return std::nullopt;
    case TokenKind::Name:
        out = Object(Name{decode_name(lexer_.text(token), arena_, options_.borrow_source)});
        return std::nullopt;
    case TokenKind::LiteralString:
        out = Object(String{decode_literal_string(lexer_.text(token), arena_, options_.borrow_source), false});
        return std::nullopt;
    case TokenKind::HexString:
        out = Object(String{decode_hex_string(lexer_.text(token), arena_), true});
        return std::nullopt;
    case TokenKind::Keyword: {
        const std::string_view text = lexer_.text(token);
        if (text == "null") {
            out = Object();
            return std::nullopt;
        }
        if (text == "true" || text == "false") {
            out = Object(text == "true");
            return std::nullopt;
        }
        // The excerpt stops at 32 bytes, so a long run of junk does not end up in the message.
        return failure(token, fmt::format("unexpected keyword '{}'", text.substr(0, 32)));
    }
    case TokenKind::End:
        return failure(token, "unexpected end of data");
    case TokenKind::Error:
        return failure(token, "malformed token");
    default:
        // Reached by `]` outside an array, or by `>>` straight after a key, as in `<< /A >>`.
        return failure(token, "unexpected delimiter");
    }
}

std::expected<Object, Error> Parser::read_object() { return read_object(lexer_.next()); }

// The lexer must stand just behind `first`, because the lookahead for references starts from its
// position. Each pass takes a key, opens a container or completes a value. For `<< /A [1 2] >>`, 1
// and 2 gather in items_, `]` makes them the value of A, and `>>` completes the dictionary, which
// is returned because no frame is left.
std::expected<Object, Error> Parser::read_object(const Token& first)
{
    reset();
    Token token = first;
    for (;;) {
        Object value;
        const bool expecting_key = !frames_.empty() && frames_.back().dictionary && !frames_.back().has_key;
        if (expecting_key && token.kind == TokenKind::Name) {
            if (auto error = token_too_long(token)) {
                return fail(std::move(*error));
            }
            // The key table keeps its own copy, so the decoded bytes may stay in the source.
            frames_.back().key = arena_.key(decode_name(lexer_.text(token), arena_, true));
            frames_.back().has_key = true;
            token = next_token();
            continue;
        }
        // Data that ends inside a dictionary where a key is due is reported here too, since End is
        // not a name.
        if (expecting_key && token.kind != TokenKind::DictionaryClose) {
            return fail(failure(token, "dictionary key is not a name"));
        }
        if (token.kind == TokenKind::ArrayOpen || token.kind == TokenKind::DictionaryOpen) {
            if (frames_.size() >= max_object_nesting) {
                return fail(Error{ErrorKind::LimitExceeded,
                                  fmt::format("objects nested deeper than {} at offset {}", max_object_nesting, token.start)});
            }
            const bool dictionary = token.kind == TokenKind::DictionaryOpen;
            // `start` marks where this container's children begin on the shared stack. In `[1 [2
            // 3]]` the inner array starts at 1, so its `]` takes 2 and 3 and leaves the outer 1 in
            // place.
            frames_.push_back(Frame{.dictionary = dictionary, .start = dictionary ? entries_.size() : items_.size()});
            token = next_token();
            continue;
        }
        if (token.kind == TokenKind::ArrayClose && !frames_.empty() && !frames_.back().dictionary) {
            const std::span<const Object> items = std::span<const Object>(items_).subspan(frames_.back().start);
            if (items.size() > max_count) {
                return fail(Error{ErrorKind::LimitExceeded, fmt::format("array too large at offset {}", token.start)});
            }
            // The array must be built before the resize, which destroys the objects that the span
            // covers.
            value = Object(arena_.array(items));
            items_.resize(frames_.back().start);
            frames_.pop_back();
        } else if (token.kind == TokenKind::DictionaryClose && expecting_key) {
            // Entries are passed on in source order, and a repeated key is not filtered out here.
            const auto entries = std::span<const DictionaryEntry>(entries_).subspan(frames_.back().start);
            if (entries.size() > max_count) {
                return fail(Error{ErrorKind::LimitExceeded, fmt::format("dictionary too large at offset {}", token.start)});
            }
            value = Object(arena_.dictionary(entries));
            entries_.resize(frames_.back().start);
            frames_.pop_back();
        } else {
            if (auto error = scalar(token, value)) {
                return fail(std::move(*error));
            }
        }

        if (frames_.empty()) {
            // For `12 0 obj` the value is 12 and 0 is parked; putting it back lets the caller read
            // 0 next.
            unread_pending();
            return value;
        }
        // A container just closed has already popped its own frame, so this is its parent.
        Frame& top = frames_.back();
        if (top.dictionary) {
            entries_.push_back(DictionaryEntry{top.key, std::move(value)});
            top.has_key = false;
        } else {
            items_.push_back(std::move(value));
        }
        token = next_token();
    }
}

}  // namespace tessik::pdf
