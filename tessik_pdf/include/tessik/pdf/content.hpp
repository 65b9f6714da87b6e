#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/error.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/pdf/spare_buffers.hpp>

// Content streams cut into operations: each operator with the operands written before it.
namespace tessik::pdf {

struct ContentOperation {
    std::string_view operator_text;  // as written, e.g. "Tf", "BDC" or an undefined "xyz"
    std::span<const Object> operands;
};

// Decodes content-stream bytes into operations. Numbers, names, operators, strings and arrays or
// dictionaries of those, the bulk of any content, are read by the decoder itself; anything else
// (nested containers, malformed tokens) by the reader's tokenizer and object parser, with the
// same values, refusals and messages either way. One decoder is meant to be reused for many
// streams: its operand and operation lists keep their capacity, so decoding allocates little
// once they have grown.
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
// Content bytes as viewers read those that the decoder refuses: each token that stands where it
// cannot (a stray ), >, >>, ], { or }, a key that is no name, a keyword other than true, false or
// null inside an array or dictionary, ID, a hexadecimal string holding other bytes, an opener
// nested past max_object_nesting, a dictionary key without a value) is passed over, and what
// follows is read on; a string, array or dictionary still open at the end is unfinished, and the
// bytes end where it began. The decoder accepts the result, whose offsets are those of the input.
struct RecoveredContent {
    std::string bytes;                         // the input, passed-over tokens blanked, cut where unfinished
    std::size_t passed_over = 0;               // tokens passed over
    std::size_t first_passed_over = 0;         // the offset of the first of them
    std::optional<std::size_t> unfinished_at;  // where the construct left open begins
};
RecoveredContent recover_content(std::string_view bytes);

class ContentDecoder {
public:
    // Operations handed out at a time by next_batch(): enough that ordinary page content comes
    // in one batch, few enough that a batch stays a few megabytes.
    static constexpr std::size_t batch_operations = 16384;

    // Batches of another size (at least one operation) serve tests that cross many batch ends.
    explicit ContentDecoder(std::size_t batch_size = batch_operations)
        : batch_size_(batch_size > 0 ? batch_size : 1)
    {
    }

    std::size_t batch_size() const { return batch_size_; }

    // The operations of the bytes, valid until the next call of decode() or start() or the
    // decoder's destruction; names and strings may point into `bytes`, which must outlive them.
    // Holds every operation at once: for streams of any length use start() and next_batch().
    [[nodiscard]] std::expected<std::span<const ContentOperation>, Error> decode(std::string_view bytes);

    // Checks the whole of `bytes` against the refusal rules above, so that a refused stream is
    // known before any of its operations is acted on. On success next_batch() hands out the
    // operations in order. `bytes` must outlive the batches. The first batch is decoded here and
    // kept; the rest of a longer stream is only checked, token by token without building objects.
    [[nodiscard]] std::expected<void, Error> start(std::string_view bytes);
    // The next operations of the stream given to start(), at most batch_size() of them,
    // valid until the next call; empty once the stream is done. Memory stays within one batch
    // whatever the stream's length, and each batch is decoded once.
    std::span<const ContentOperation> next_batch();
    // Once the stream is done: where the operands left at its end without an operator begin (the
    // end of the last operation), or the length of the bytes when none are left.
    std::size_t unfinished_operation_start() const { return unfinished_operation_start_; }

private:
    // A list whose storage outlives its contents, from stream to stream: its slots stay made, so
    // that an append is a store and a count, without the growth checks and calls of a vector's.
    // The slots also outlive the decoder: they come from and go back to the thread's spare
    // buffers, so that the next validation on the thread finds them made.
    template <typename T>
    class ReusedList {
    public:
        ReusedList() : slots_(spare_buffers::take<std::vector<T>>()), slots_data_(slots_.data()), room_(slots_.size()) {}
        // A moved vector keeps its storage, so the copied pointer stays valid.
        ReusedList(ReusedList&&) noexcept = default;
        ReusedList& operator=(ReusedList&&) noexcept = default;
        ReusedList(const ReusedList&) = delete;
        ReusedList& operator=(const ReusedList&) = delete;
        ~ReusedList() { spare_buffers::give(std::move(slots_)); }

        // Where the next item goes; it joins the list with commit().
        T& next_slot()
        {
            if (size_ == room_) [[unlikely]] {
                grow();
            }
            return slots_data_[size_];
        }
        void commit() { ++size_; }
        void push_back(const T& item)
        {
            next_slot() = item;
            commit();
        }
        std::size_t size() const { return size_; }
        void resize_down(std::size_t size) { size_ = size; }
        void clear() { size_ = 0; }
        std::span<const T> items() const { return std::span<const T>(slots_data_, size_); }
        std::span<T> items() { return std::span<T>(slots_data_, size_); }
        // The last `count` items.
        std::span<const T> last(std::size_t count) const { return std::span<const T>(slots_data_ + (size_ - count), count); }
        // How often the items have moved to new storage: views into the list taken before a move dangle.
        std::size_t moves() const { return moves_; }

        // The end of the list as a loop that appends to it keeps it, in its own locals: an append
        // then reads and writes no member of the list, which the stores of the items could alias.
        // The list's size follows the tail's when the tail goes. A tail never grows the list: a
        // full one is left to next_slot().
        class Tail {
        public:
            explicit Tail(ReusedList& list) : list_(list), slots_(list.slots_data_), size_(list.size_), room_(list.room_) {}
            Tail(const Tail&) = delete;
            Tail& operator=(const Tail&) = delete;
            ~Tail() { list_.size_ = size_; }

            // Whether the slots made are all taken: the next item needs the list to grow first.
            bool full() const { return size_ == room_; }
            T& slot() { return slots_[size_]; }
            void commit() { ++size_; }
            // The last `count` items.
            std::span<const T> last(std::size_t count) const { return std::span<const T>(slots_ + (size_ - count), count); }

        private:
            ReusedList& list_;
            T* slots_;
            std::size_t size_;
            std::size_t room_;
        };

    private:
        void grow()
        {
            slots_.resize(std::max<std::size_t>(room_ * 2, 64));
            slots_data_ = slots_.data();
            room_ = slots_.size();
            ++moves_;
        }

        std::vector<T> slots_;
        // The slots' storage and number, kept apart from the vector's so that an append reads them
        // without working out the vector's size.
        T* slots_data_;
        std::size_t room_;
        std::size_t size_ = 0;
        std::size_t moves_ = 0;
    };
    struct Progress {
        std::size_t position = 0;  // where decoding stopped: after an operator or at the end
        bool finished = false;     // the bytes are done
    };

    // Decodes from `position` until `limit` operations are read or the bytes end. Keeps the
    // operations read when `keep`; otherwise only checks the bytes, holding one operation's
    // operands at a time.
    [[nodiscard]] std::expected<Progress, Error> read(std::string_view bytes, std::size_t position, std::size_t limit,
                                                      bool keep);
    // The operand at `start` read by the reader's tokenizer and parser (anything the decoder does
    // not read itself) into the operand list; where it ends, or the refusal. Out of the loop of
    // the common tokens, whose state it would crowd.
    [[gnu::noinline]] std::expected<std::size_t, Error> read_general_token(std::string_view bytes, std::size_t start);
    // An operator, which takes the last `operand_count` operands: kept, or dropped when only checking.
    void add_operator(std::string_view text, std::size_t operand_count, bool keep);
    // Reads from `position` the commonest tokens (numbers, names without escapes, keywords that
    // can only be operators, literal strings, dictionaries spelled as the last one) in a loop of
    // their own, whose state stays in locals and whose lists never grow, until another token or a
    // full list; read() then takes the token at the new position. True when the batch is full.
    bool read_common_tokens(std::string_view bytes, std::size_t& position, std::size_t& operators_left,
                            std::size_t& unclaimed, std::size_t& operation_end, bool keep);
    // A dictionary operand at `start` spelled as the last one read is that one again, without
    // reading it: marked content repeats its property list. Nothing when it is spelled otherwise.
    std::optional<std::size_t> repeated_dictionary(std::string_view bytes, std::size_t start, Object& value) const;
    // Empties the operand storage; every view into it dangles from now on.
    void clear_arena();
    // The kept operations, pointing into the complete operand list.
    std::span<const ContentOperation> publish();

    std::size_t batch_size_;
    ReusedList<Object> operands_;
    std::vector<Object> array_items_;                 // scratch space for reading arrays
    std::vector<DictionaryEntry> dictionary_entries_;  // and dictionaries
    // Kept operations point into operands_ as they are read; should the operands move to new
    // storage meanwhile, publish() points them again.
    ReusedList<ContentOperation> operations_;
    std::size_t operand_moves_ = 0;  // operands_.moves() when the operations started
    Arena arena_;
    std::string_view last_dictionary_text_;  // the last dictionary read whole, as spelled, while arena_ holds it
    Object last_dictionary_;

    std::string_view streamed_;         // the bytes given to start()
    std::size_t resume_ = 0;            // where the next batch starts
    bool first_batch_ready_ = false;    // start() has decoded the first batch, not yet handed out
    bool streamed_finished_ = true;     // no batch remains after the ones decoded
    std::size_t unfinished_operation_start_ = 0;
};

}  // namespace tessik::pdf
