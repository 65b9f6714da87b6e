#pragma once

#include <tessik/pdf/error.hpp>
#include <tessik/pdf/filters.hpp>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The stages of a decoding chain. Internal to the filters of the reader.
namespace tessik::pdf::filter_stages {

using Status = std::expected<void, Error>;

// One link of a decoding chain. Input arrives in pieces through write(); finish() says that no more
// input follows. A stage hands what it decodes to the next stage as it goes, so no stage holds a
// whole intermediate result and memory stays bounded by the final output cap.
class Stage {
public:
    Stage() = default;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    virtual ~Stage() = default;

    [[nodiscard]] virtual Status write(std::string_view input) = 0;
    [[nodiscard]] virtual Status finish() = 0;

    // True once the stage has met its end-of-data marker or its consumer is done: it ignores further
    // input, and its producer stops decoding (a bomb behind an early end costs no time).
    bool done() const { return done_; }

protected:
    bool done_ = false;
};

// The bounded buffer a decoder writes into; full chunks go on to the next stage. Decoders add at most
// `slack` bytes between two checks of full().
class ChunkWriter {
public:
    static constexpr std::size_t capacity = std::size_t{64} * 1024;
    static constexpr std::size_t slack = 8 * 1024;

    explicit ChunkWriter(Stage& next) : next_(next), buffer_(new char[capacity + slack]) {}

    bool full() const { return size_ >= capacity; }
    bool consumer_done() const { return next_.done(); }

    void push(char byte) { buffer_[size_++] = byte; }
    void fill(std::size_t count, char byte)
    {
        std::fill_n(buffer_.get() + size_, count, byte);
        size_ += count;
    }
    // Room for `count` (at most `slack`) more bytes, for the caller to write.
    char* grow(std::size_t count)
    {
        char* start = buffer_.get() + size_;
        size_ += count;
        return start;
    }

    // The free space up to the capacity, for a decoder that writes in bulk, and how much it wrote.
    char* free_space() { return buffer_.get() + size_; }
    std::size_t free_size() const { return size_ < capacity ? capacity - size_ : 0; }
    void commit(std::size_t count) { size_ += count; }

    [[nodiscard]] Status flush()
    {
        if (size_ == 0) {
            return {};
        }
        const std::size_t size = std::exchange(size_, 0);
        return next_.write(std::string_view(buffer_.get(), size));
    }

    // Appends decoded bytes of any length; a piece too large for the buffer goes straight on.
    [[nodiscard]] Status append(std::string_view bytes)
    {
        if (bytes.size() >= capacity) {
            if (Status status = flush(); !status) {
                return status;
            }
            return next_.write(bytes);
        }
        if (bytes.size() > capacity + slack - size_) {
            if (Status status = flush(); !status) {
                return status;
            }
        }
        std::copy(bytes.begin(), bytes.end(), buffer_.get() + size_);
        size_ += bytes.size();
        return full() ? flush() : Status{};
    }

    // Flushes what is left and ends the next stage's input.
    [[nodiscard]] Status finish()
    {
        if (Status status = flush(); !status) {
            return status;
        }
        return next_.finish();
    }

private:
    Stage& next_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

// A decoder fed one byte at a time (the byte-oriented filters and LZW): Derived::decode_byte decodes
// one byte into out(), and the buffer is flushed between bytes. Derived may define end_of_input() to
// complete a group left open when the data ends (at its marker or at the end of the input).
template <typename Derived>
class ByteDecoder : public Stage {
public:
    explicit ByteDecoder(Stage& next) : output_(next) {}

    [[nodiscard]] Status write(std::string_view input) override
    {
        auto& self = static_cast<Derived&>(*this);
        for (const char byte : input) {
            if (done_) {
                break;
            }
            if (Status status = self.decode_byte(static_cast<unsigned char>(byte)); !status) {
                return status;
            }
            if (output_.full()) {
                if (Status status = output_.flush(); !status) {
                    return status;
                }
                done_ = done_ || output_.consumer_done();
            }
        }
        return {};
    }

    [[nodiscard]] Status finish() override
    {
        if (!done_) {
            if (Status status = static_cast<Derived&>(*this).end_of_input(); !status) {
                return status;
            }
        }
        return output_.finish();
    }

protected:
    [[nodiscard]] Status end_of_input() { return {}; }

    ChunkWriter& out() { return output_; }

private:
    ChunkWriter output_;
};

inline Error decode_failure(std::string message) { return Error{ErrorKind::DecodeFailure, std::move(message)}; }
Error decode_limit(std::size_t max_output);

// What the whole-buffer inflate made of Flate data at hand whole.
enum class WholeInflate : unsigned char {
    Decoded,    // intact: the output is the data's
    Refused,    // not a complete, intact zlib stream
    TooLarge,   // the output would exceed the room given
    Unsettled,  // the output passed the last attempt's room, short of the cap: the Flate stage decides
};

// How many attempts a whole-buffer inflate makes: a step whose output only feeds another step of the
// chain makes one, so that data between steps that passes its guess takes no more memory than the
// Flate stage's chunks; a result, which takes its memory either way, may make a second.
enum class Attempts : unsigned char { One, UpToTwo };

// Decodes FlateDecode data that is at hand whole in one call, about twice as fast as the Flate stage,
// into `out` (replacing what it held, and in its place when it is large enough), in two attempts at
// most: the first in a buffer sized by a guess (`stated_size` where data of this length can decode
// to it within `max_size`: the size the stream's dictionary states, or 0; else one made from the
// data's length, or twice `known_output`), the second, when the guess was short and `attempts`
// allows, with room for all that the data can decode to within `max_size`; Unsettled where the
// output passed the last attempt's room short of that. `out` is left empty unless the data decoded.
// `discarded` grows by what the attempts produced and let go: all of a buffer that ran out of room,
// and for refused data at least `known_output` (for the Flate stage, whose zlib refused the data after
// that many bytes: libdeflate decodes what zlib decodes, and does not say how far it got) and the
// first attempt's room when the second one refused it.
WholeInflate inflate_whole(std::string_view data, std::size_t max_size, std::string& out, std::size_t& discarded,
                           std::size_t known_output = 0, std::size_t stated_size = 0,
                           Attempts attempts = Attempts::UpToTwo);
inline bool inflate_whole(std::string_view data, std::size_t max_size, std::string& out)
{
    std::size_t discarded = 0;
    return inflate_whole(data, max_size, out, discarded) == WholeInflate::Decoded;
}

// The Flate stage's input decoded again from the stored bytes through the steps before it: the same
// bytes it was given, or the error those steps met.
using InputAgain = std::function<std::expected<std::string, Error>()>;

// How a Flate stage answers for block data that zlib refuses. zlib and libdeflate decode every intact
// stream to the same bytes, and both refuse a bad header, a preset dictionary, a wrong check value and
// corrupt data; libdeflate alone decodes a few malformed block shapes that no compressor writes (more
// than 286 literal/length or 30 distance codes, a code length repeat past the last code, distance
// symbols 30 and 31, a code unassigned in a table of one code or none). So that Flate data has one
// answer whatever follows its step, the Flate stage asks libdeflate on the whole data wherever zlib
// refuses its block data for a reason that may be one of those shapes: the bytes libdeflate decodes,
// DecodeLimit naming `limit` where they would exceed `max_size`, or zlib's own error where libdeflate
// refuses the data as well. Where zlib's reason is one libdeflate refuses too (a block of the
// reserved type, stored lengths that disagree, a distance before the start), zlib's error is the
// answer at once, and the data is decoded once. Corrupt data is rare, and the second decode is
// counted as discarded.
struct FlateFallback {
    std::size_t max_size;
    std::size_t limit;
    // Grows by the bytes decoded again or let go on the way.
    std::size_t& discarded;
    // The stage's whole input when it comes in one piece.
    std::optional<std::string_view> whole_input;
    // Otherwise, how to get it again once zlib has refused: the stage then keeps nothing of what it is
    // given. Without either, it keeps a copy of what it is given until it is done (for a chain that
    // is decoded again, so that its own refusals do not decode the steps before again in turn).
    InputAgain input_again;
    // libdeflate's verdict on that input when the whole-buffer inflate has settled it already.
    std::optional<WholeInflate> known;
};

std::unique_ptr<Stage> make_flate_stage(Stage& next, FlateFallback fallback);

// Makes the calling thread's inflater, without the memory it decodes with (taken at its first use), so
// that its destructor is registered before any work.
void prepare_thread_inflater() noexcept;

std::unique_ptr<Stage> make_lzw_stage(int early_change, Stage& next);
std::unique_ptr<Stage> make_ascii_hex_stage(Stage& next);
std::unique_ptr<Stage> make_ascii85_stage(Stage& next);
std::unique_ptr<Stage> make_run_length_stage(Stage& next);

// Why the predictor entries of the parameters cannot be used, or nothing when they can.
std::optional<std::string> predictor_problem(const FilterParams& params);
// The predictor named by valid parameters, or nothing for predictor 1 (none). It holds a row whole, and
// fails with the decode limit once a row would hold more than max_output bytes.
std::unique_ptr<Stage> make_predictor_stage(const FilterParams& params, std::size_t max_output, Stage& next);

}  // namespace tessik::pdf::filter_stages
