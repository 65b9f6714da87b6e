#pragma once

#include <tessik/pdf/error.hpp>
#include <tessik/pdf/filters.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

    virtual Status write(std::string_view input) = 0;
    virtual Status finish() = 0;

    // True once the stage has met its end-of-data marker or its consumer is done: it ignores further
    // input, and its producer stops decoding (a bomb behind an early end costs no time).
    bool done() const { return done_; }

protected:
    bool done_ = false;
};

// The bounded buffer a decoder writes into; full chunks go on to the next stage. Decoders append at
// most `slack` bytes between two checks of full().
class ChunkWriter {
public:
    static constexpr std::size_t capacity = std::size_t{64} * 1024;
    static constexpr std::size_t slack = 8 * 1024;

    explicit ChunkWriter(Stage& next) : next_(next) { buffer_.reserve(capacity + slack); }

    std::string& buffer() { return buffer_; }
    bool full() const { return buffer_.size() >= capacity; }
    bool consumer_done() const { return next_.done(); }

    Status flush()
    {
        if (buffer_.empty()) {
            return {};
        }
        Status status = next_.write(buffer_);
        buffer_.clear();
        return status;
    }

    // Appends decoded bytes; a piece too large for the buffer goes straight on.
    Status append(std::string_view bytes)
    {
        if (bytes.size() >= capacity) {
            if (Status status = flush(); !status) {
                return status;
            }
            return next_.write(bytes);
        }
        buffer_.append(bytes);
        return full() ? flush() : Status{};
    }

    // Flushes what is left and ends the next stage's input.
    Status finish()
    {
        if (Status status = flush(); !status) {
            return status;
        }
        return next_.finish();
    }

private:
    Stage& next_;
    std::string buffer_;
};

// A decoder fed one byte at a time (the byte-oriented filters and LZW); each byte's output goes into
// the chunk writer, which is flushed between bytes.
class ByteDecoder : public Stage {
public:
    explicit ByteDecoder(Stage& next) : output_(next) {}

    Status write(std::string_view input) override
    {
        for (const char byte : input) {
            if (done_) {
                break;
            }
            if (Status status = decode_byte(static_cast<unsigned char>(byte)); !status) {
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

    Status finish() override
    {
        if (!done_) {
            if (Status status = end_of_input(); !status) {
                return status;
            }
        }
        return output_.finish();
    }

protected:
    virtual Status decode_byte(unsigned char byte) = 0;
    // Completes a group left open when the data ends (at the marker or at the end of the input).
    virtual Status end_of_input() { return {}; }

    std::string& out() { return output_.buffer(); }

private:
    ChunkWriter output_;
};

inline Error decode_failure(std::string message) { return Error{ErrorKind::DecodeFailure, std::move(message)}; }

std::unique_ptr<Stage> make_flate_stage(Stage& next);
std::unique_ptr<Stage> make_lzw_stage(int early_change, Stage& next);
std::unique_ptr<Stage> make_ascii_hex_stage(Stage& next);
std::unique_ptr<Stage> make_ascii85_stage(Stage& next);
std::unique_ptr<Stage> make_run_length_stage(Stage& next);

// Why the predictor entries of the parameters cannot be used, or nothing when they can.
std::optional<std::string> predictor_problem(const FilterParams& params);
// The predictor named by valid parameters, or nothing for predictor 1 (none).
std::unique_ptr<Stage> make_predictor_stage(const FilterParams& params, Stage& next);

}  // namespace tessik::pdf::filter_stages
