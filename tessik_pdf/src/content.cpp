#include <tessik/pdf/content.hpp>

#include <fmt/format.h>

#include <tessik/pdf/parser.hpp>

namespace tessik::pdf {
namespace {

Error refusal(std::string_view what, std::size_t offset)
{
    return Error{ErrorKind::Syntax, fmt::format("content stream: {} at offset {}", what, offset)};
}

}  // namespace

std::expected<std::span<const ContentOperation>, Error> ContentDecoder::decode(std::string_view bytes)
{
    operands_.clear();
    pending_.clear();
    operations_.clear();
    arena_.clear();

    Parser parser(bytes, arena_, Parser::Options{.borrow_source = true, .references = false});
    Lexer& lexer = parser.lexer();
    std::size_t unclaimed = 0;  // operands read since the last operator
    for (;;) {
        const Token token = lexer.next();
        switch (token.kind) {
        case TokenKind::End:
            operands_.resize(operands_.size() - unclaimed);
            break;
        case TokenKind::Keyword: {
            const std::string_view text = lexer.text(token);
            if (text == "true" || text == "false" || text == "null") {
                operands_.emplace_back(text == "null" ? Object() : Object(text == "true"));
                ++unclaimed;
                continue;
            }
            if (text == "ID") {
                return std::unexpected(refusal("inline image data", token.start));
            }
            pending_.push_back(Pending{text, unclaimed});
            unclaimed = 0;
            continue;
        }
        case TokenKind::Integer:
            operands_.emplace_back(token.integer);
            ++unclaimed;
            continue;
        case TokenKind::Real:
            operands_.emplace_back(token.real);
            ++unclaimed;
            continue;
        case TokenKind::Name:
        case TokenKind::LiteralString:
        case TokenKind::HexString:
        case TokenKind::ArrayOpen:
        case TokenKind::DictionaryOpen: {
            auto operand = parser.read_object(token);
            if (!operand) {
                return std::unexpected(Error{operand.error().kind, "content stream: " + operand.error().message});
            }
            operands_.push_back(std::move(*operand));
            ++unclaimed;
            continue;
        }
        case TokenKind::Error:
            return std::unexpected(refusal("malformed token", token.start));
        default:
            return std::unexpected(refusal(fmt::format("unexpected '{}'", lexer.text(token)), token.start));
        }
        break;
    }

    // The operand list is complete: only now can operations point into it.
    operations_.reserve(pending_.size());
    std::size_t first = 0;
    for (const Pending& pending : pending_) {
        operations_.push_back(ContentOperation{pending.operator_text, std::span<const Object>(operands_).subspan(first, pending.operand_count)});
        first += pending.operand_count;
    }
    return std::span<const ContentOperation>(operations_);
}

}  // namespace tessik::pdf
