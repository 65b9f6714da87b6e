#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/error.hpp>
#include <tessik/pdf/object.hpp>

// Content streams cut into operations: each operator with the operands written before it.
namespace tessik::pdf {

struct ContentOperation {
    std::string_view operator_text;  // as written, e.g. "Tf", "BDC" or an undefined "xyz"
    std::span<const Object> operands;
};

// Decodes content-stream bytes into operations with the reader's tokenizer and object parser.
// One decoder is meant to be reused for many streams: its operand and operation lists keep their
// capacity, so decoding allocates little once they have grown.
//
// The bytes are expected with inline images already cut out (each image reduced to its BI
// operator). Operands are the objects of the object model without references: "1 0 R" reads as
// two integers and the operator R.
//
// The decoder refuses the whole stream (a Syntax error, or LimitExceeded for nesting) when
// - bytes form no token: an unterminated literal or hexadecimal string, a hexadecimal string with
//   a byte that is neither a hexadecimal digit nor white-space, a ) or a lone >;
// - a ], >>, { or } stands where an operand or an operator should be;
// - an array or dictionary is malformed: a key that is not a name, a keyword other than true,
//   false or null inside it, or the data ending before it closes;
// - arrays and dictionaries nest deeper than max_object_nesting;
// - the operator ID appears: inline image data would follow, which must be cut out beforehand.
// Operands left at the end without an operator are dropped without refusal: a page's contents
// may be split into several streams between the operands and their operator.
class ContentDecoder {
public:
    // The operations of the bytes, valid until the next call of decode() or the decoder's
    // destruction; names and strings may point into `bytes`, which must outlive them.
    [[nodiscard]] std::expected<std::span<const ContentOperation>, Error> decode(std::string_view bytes);

private:
    struct Pending {
        std::string_view operator_text;
        std::size_t operand_count = 0;
    };

    std::vector<Object> operands_;
    std::vector<Pending> pending_;
    std::vector<ContentOperation> operations_;
    Arena arena_;
};

}  // namespace tessik::pdf
