#include <tessik/pdf/content.hpp>

#include <fmt/format.h>

#include <limits>

#include <tessik/pdf/parser.hpp>

namespace tessik::pdf {
namespace {

Error refusal(std::string_view what, std::size_t offset)
{
    return Error{ErrorKind::Syntax, fmt::format("content stream: {} at offset {}", what, offset)};
}

// Check-only decoding releases operand storage once it holds this much, between operations.
constexpr std::size_t check_arena_ceiling = std::size_t{1} << 20;

}  // namespace

std::expected<ContentDecoder::Progress, Error> ContentDecoder::read(std::string_view bytes, std::size_t position,
                                                                    std::size_t limit, bool keep)
{
    operands_.clear();
    pending_.clear();
    operations_.clear();
    arena_.clear();

    Parser parser(bytes, arena_, Parser::Options{.borrow_source = true, .references = false});
    Lexer& lexer = parser.lexer();
    lexer.seek(position);
    std::size_t unclaimed = 0;  // operands read since the last operator
    std::size_t operators = 0;
    for (;;) {
        const Token token = lexer.next();
        switch (token.kind) {
        case TokenKind::End:
            operands_.resize(operands_.size() - unclaimed);
            return Progress{lexer.position(), true};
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
            if (keep) {
                pending_.push_back(Pending{text, unclaimed});
            } else {
                operands_.clear();
                if (arena_.size() > check_arena_ceiling) {
                    arena_.clear();
                }
            }
            unclaimed = 0;
            if (++operators == limit) {
                return Progress{lexer.position(), false};
            }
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
    }
}

std::span<const ContentOperation> ContentDecoder::publish()
{
    // The operand list is complete: only now can operations point into it.
    operations_.clear();
    operations_.reserve(pending_.size());
    std::size_t first = 0;
    for (const Pending& pending : pending_) {
        operations_.push_back(ContentOperation{pending.operator_text, std::span<const Object>(operands_).subspan(first, pending.operand_count)});
        first += pending.operand_count;
    }
    return operations_;
}

std::expected<std::span<const ContentOperation>, Error> ContentDecoder::decode(std::string_view bytes)
{
    batch_ready_ = false;
    streamed_finished_ = true;
    if (auto done = read(bytes, 0, std::numeric_limits<std::size_t>::max(), true); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return publish();
}

std::expected<void, Error> ContentDecoder::start(std::string_view bytes)
{
    streamed_ = bytes;
    batch_ready_ = false;
    streamed_finished_ = true;
    auto first = read(bytes, 0, batch_operations, true);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    if (first->finished) {
        batch_ready_ = true;
        streamed_finished_ = false;
        resume_ = first->position;
        return {};
    }
    // The rest is only checked, which drops the first batch: batches are decoded again from the start.
    if (auto rest = read(bytes, first->position, std::numeric_limits<std::size_t>::max(), false); !rest) {
        return std::unexpected(std::move(rest.error()));
    }
    resume_ = 0;
    streamed_finished_ = false;
    return {};
}

std::span<const ContentOperation> ContentDecoder::next_batch()
{
    if (batch_ready_) {
        batch_ready_ = false;
        streamed_finished_ = true;
        return publish();
    }
    if (streamed_finished_) {
        return {};
    }
    auto batch = read(streamed_, resume_, batch_operations, true);
    if (!batch) {
        streamed_finished_ = true;  // start() has checked these bytes: not reached
        return {};
    }
    resume_ = batch->position;
    streamed_finished_ = batch->finished;
    return publish();
}

}  // namespace tessik::pdf
