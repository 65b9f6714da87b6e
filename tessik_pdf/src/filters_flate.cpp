#include "filter_stages.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tessik::pdf::filter_stages {
namespace {

// FlateDecode: zlib data (RFC 1950/1951).
//
// What counts as a failure: data that zlib rejects (a bad header, an invalid block or code, a wrong
// Adler-32 check value, a preset dictionary). What counts as a result: data that ends before the zlib
// end marker yields the bytes decoded up to that point, because a stream cut short (a /Length too
// small, a file truncated in transfer) still holds its decoded prefix intact; empty data yields
// nothing. Bytes after the end marker are ignored.
class FlateStage final : public Stage {
public:
    explicit FlateStage(Stage& next) : output_(next)
    {
        initialised_ = inflateInit(&stream_) == Z_OK;
    }

    ~FlateStage() override
    {
        if (initialised_) {
            inflateEnd(&stream_);
        }
    }

    Status write(std::string_view input) override
    {
        if (done_) {
            return {};
        }
        if (!initialised_) {
            return std::unexpected(decode_failure("could not start Flate decoding"));
        }
        const auto* next_in = reinterpret_cast<const Bytef*>(input.data());
        std::size_t remaining = input.size();
        do {
            // zlib counts input in uInt; larger pieces go in turns.
            const std::size_t piece = std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max());
            stream_.next_in = const_cast<Bytef*>(next_in);
            stream_.avail_in = static_cast<uInt>(piece);
            if (Status status = inflate_available(); !status || done_) {
                return status;
            }
            next_in += piece;
            remaining -= piece;
        } while (remaining > 0);
        return {};
    }

    Status finish() override
    {
        // Whether or not the end marker came, what was decoded is the result (see the class comment).
        return output_.finish();
    }

private:
    // Inflates the pending input chunk by chunk, passing each chunk on before the next is produced.
    Status inflate_available()
    {
        for (;;) {
            const std::size_t space = output_.free_size();
            stream_.next_out = reinterpret_cast<Bytef*>(output_.free_space());
            stream_.avail_out = static_cast<uInt>(space);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            output_.commit(space - stream_.avail_out);
            const bool output_full = stream_.avail_out == 0;

            if (result == Z_STREAM_END) {
                done_ = true;
                return output_.flush();
            }
            if (result == Z_NEED_DICT) {
                return std::unexpected(decode_failure("corrupt Flate data: a preset dictionary is required"));
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                return std::unexpected(decode_failure(
                    std::string("corrupt Flate data: ") + (stream_.msg != nullptr ? stream_.msg : "inflate failed")));
            }
            if (output_full) {
                if (Status status = output_.flush(); !status) {
                    return status;
                }
                if (output_.consumer_done()) {
                    done_ = true;
                    return {};
                }
                continue;
            }
            // Output space left over: zlib has used all the input it was given.
            return {};
        }
    }

    ChunkWriter output_;
    z_stream stream_{};
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<Stage> make_flate_stage(Stage& next) { return std::make_unique<FlateStage>(next); }

}  // namespace tessik::pdf::filter_stages
