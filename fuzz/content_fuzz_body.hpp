#pragma once

// The work of the content fuzz target, shared with the tests that replay kept inputs and compare
// random streams: decodes the bytes into content operations and aborts when
// - decoding them twice with one decoder (with another small stream in between, so that reused
//   buffers are exercised) gives different results;
// - the decoder and a plain token-by-token reading with the general tokenizer and object parser
//   differ in operations, operand values, refusal or message;
// - start() and next_batch(), with batches of a few operations, differ from decode().
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/parser.hpp>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace tessik::fuzz {

inline std::vector<std::string> content_summary(const std::span<const tessik::pdf::ContentOperation>& operations)
{
    std::vector<std::string> lines;
    for (const auto& operation : operations) {
        lines.emplace_back(operation.operator_text);
        lines.back() += std::to_string(operation.operands.size());
    }
    return lines;
}

// An operand written out in full, nested values included (at most max_object_nesting deep), with
// sizes before bytes and the bits of reals, so that equal texts mean equal values.
inline void describe_operand(const tessik::pdf::Object& operand, std::string& out)
{
    using Type = tessik::pdf::Object::Type;
    const auto bytes = [&](char tag, std::string_view text) { out += fmt::format("{}{}:{}", tag, text.size(), text); };
    switch (operand.type()) {
    case Type::Null: out += "null"; break;
    case Type::Boolean: out += *operand.as_bool() ? "true" : "false"; break;
    case Type::Integer: out += fmt::format("i{}", *operand.as_integer()); break;
    case Type::Real: out += fmt::format("r{:08x}", std::bit_cast<std::uint32_t>(*operand.as_real())); break;
    case Type::Name: bytes('/', *operand.as_name()); break;
    case Type::String: bytes(operand.as_string()->hex ? '<' : '(', operand.as_string()->bytes); break;
    case Type::Array: {
        const tessik::pdf::Array items = *operand.as_array();
        out += "[";
        for (const auto& item : items) {
            describe_operand(item, out);
            out += " ";
        }
        out += "]";
        break;
    }
    case Type::Dictionary: {
        const tessik::pdf::Dictionary entries = *operand.as_dictionary();
        out += "<<";
        for (const auto& entry : entries.entries()) {
            bytes('/', entry.key);
            describe_operand(entry.value, out);
            out += " ";
        }
        out += ">>";
        break;
    }
    default: out += "?"; break;  // content has no streams and no references
    }
}

// Operations written out, or the refusal, for comparing decodings made in different ways.
struct DecodedContent {
    std::vector<std::string> operations;
    std::optional<tessik::pdf::Error> refusal;

    void append(std::string_view operator_text, std::span<const tessik::pdf::Object> operands)
    {
        std::string text(operator_text);
        for (const auto& operand : operands) {
            text += " ";
            describe_operand(operand, text);
        }
        operations.push_back(std::move(text));
    }
    void append(std::span<const tessik::pdf::ContentOperation> decoded)
    {
        for (const auto& operation : decoded) {
            append(operation.operator_text, operation.operands);
        }
    }
    bool operator==(const DecodedContent& other) const
    {
        const bool same_refusal = refusal.has_value() == other.refusal.has_value() &&
                                  (!refusal || (refusal->kind == other.refusal->kind && refusal->message == other.refusal->message));
        return same_refusal && operations == other.operations;
    }
};

// The decoding as the general tokenizer and object parser give it, one token at a time: the
// reference the decoder's own scanning must agree with.
inline DecodedContent decode_token_by_token(std::string_view bytes)
{
    using namespace tessik::pdf;
    DecodedContent decoded;
    Arena arena;
    Parser parser(bytes, arena, Parser::Options{.borrow_source = true, .references = false});
    Lexer& lexer = parser.lexer();
    std::vector<Object> operands;
    const auto refuse = [&](Error error) {
        decoded.operations.clear();
        decoded.refusal = std::move(error);
        return decoded;
    };
    const auto refuse_at = [&](std::string_view what, std::size_t offset) {
        return refuse(Error{ErrorKind::Syntax, fmt::format("content stream: {} at offset {}", what, offset)});
    };
    for (;;) {
        const Token token = lexer.next();
        switch (token.kind) {
        case TokenKind::End:
            return decoded;
        case TokenKind::Keyword: {
            const std::string_view text = lexer.text(token);
            if (text == "true" || text == "false" || text == "null") {
                operands.emplace_back(text == "null" ? Object() : Object(text == "true"));
            } else if (text == "ID") {
                return refuse_at("inline image data", token.start);
            } else {
                decoded.append(text, operands);
                operands.clear();
            }
            continue;
        }
        case TokenKind::Integer:
            operands.emplace_back(token.integer);
            continue;
        case TokenKind::Real:
            operands.emplace_back(token.real);
            continue;
        case TokenKind::Name:
        case TokenKind::LiteralString:
        case TokenKind::HexString:
        case TokenKind::ArrayOpen:
        case TokenKind::DictionaryOpen: {
            auto operand = parser.read_object(token);
            if (!operand) {
                return refuse(Error{operand.error().kind, "content stream: " + operand.error().message});
            }
            operands.push_back(*operand);
            continue;
        }
        case TokenKind::Error:
            return refuse_at("malformed token", token.start);
        default:
            return refuse_at(fmt::format("unexpected '{}'", lexer.text(token)), token.start);
        }
    }
}

inline DecodedContent decode_whole(tessik::pdf::ContentDecoder& decoder, std::string_view bytes)
{
    DecodedContent decoded;
    if (auto operations = decoder.decode(bytes)) {
        decoded.append(*operations);
    } else {
        decoded.refusal = operations.error();
    }
    return decoded;
}

inline DecodedContent decode_in_batches(tessik::pdf::ContentDecoder& decoder, std::string_view bytes)
{
    DecodedContent decoded;
    if (auto started = decoder.start(bytes); !started) {
        decoded.refusal = started.error();
        return decoded;
    }
    for (auto batch = decoder.next_batch(); !batch.empty(); batch = decoder.next_batch()) {
        if (batch.size() > decoder.batch_size()) {
            std::abort();
        }
        decoded.append(batch);
    }
    return decoded;
}

// Where the ways of decoding the bytes differ, or nothing when they all agree.
inline std::optional<std::string> content_decoding_difference(std::string_view data, std::size_t batch_size)
{
    const DecodedContent reference = decode_token_by_token(data);
    tessik::pdf::ContentDecoder decoder;
    if (decode_whole(decoder, data) != reference) {
        return "decode() differs from the token-by-token reading";
    }
    const std::vector<std::string> first_summary = reference.refusal ? std::vector<std::string>{}
                                                                     : content_summary(*decoder.decode(data));
    if (!decoder.decode("q 1 0 0 1 0 0 cm (x) Tj Q")) {
        return "a small stream in between is refused";
    }
    auto second = decoder.decode(data);
    if (second.has_value() == reference.refusal.has_value() || (second && content_summary(*second) != first_summary)) {
        return "decoding depends on what the decoder held before";
    }
    tessik::pdf::ContentDecoder batched(batch_size);
    if (decode_in_batches(batched, data) != reference) {
        return fmt::format("batches of {} differ from the token-by-token reading", batch_size);
    }
    return std::nullopt;
}

inline void check_content_decoding(std::string_view data)
{
    // The first byte chooses the batch size, so that long streams cross many batch boundaries.
    const std::size_t batch_size = data.empty() ? 1 : 1 + static_cast<unsigned char>(data[0]) % 8;
    if (content_decoding_difference(data, batch_size)) {
        std::abort();
    }
}

}  // namespace tessik::fuzz
