#include "filter_stages.hpp"

#include <libdeflate.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace tessik::pdf::filter_stages {
namespace {

// The Adler-32 check value of RFC 1950 carried on over more bytes. zlib's own loop spends a large
// share of the decoding time on it; sixteen bytes at a time with SSE2 it costs little.
class Adler32 {
public:
    void update(const unsigned char* data, std::size_t size)
    {
#ifndef __SSE2__
        const std::uint32_t carried = adler32_z(value(), data, size);
        sum_ = carried & 0xFFFF;
        weighted_ = carried >> 16;
        return;
#endif
        while (size >= chunk) {
            const std::size_t taken = std::min(size, block) / chunk * chunk;
            update_chunks(data, taken / chunk);
            data += taken;
            size -= taken;
        }
        for (; size > 0; --size, ++data) {
            sum_ = (sum_ + *data) % modulus;
            weighted_ = (weighted_ + sum_) % modulus;
        }
    }

    std::uint32_t value() const { return (weighted_ << 16) | sum_; }

private:
    static constexpr std::uint32_t modulus = 65521;
    static constexpr std::size_t chunk = 16;
    // The most bytes whose sums fit 32 bits before reducing: 255n(n+1)/2 + (n+1)(modulus-1) < 2^32.
    static constexpr std::size_t block = 5552;

#ifdef __SSE2__
    // `chunks` chunks of sixteen bytes, at most `block` bytes in all.
    void update_chunks(const unsigned char* data, std::size_t chunks)
    {
        const __m128i zero = _mm_setzero_si128();
        // Byte i of a chunk adds (16 - i) times itself to the weighted sum.
        const __m128i low_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i high_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        // Every earlier sum is added once per byte that follows it: sixteen times per chunk.
        __m128i earlier_sums = _mm_cvtsi32_si128(static_cast<int>(sum_ * chunks));
        __m128i sums = zero;
        __m128i weighted = _mm_cvtsi32_si128(static_cast<int>(weighted_));
        for (std::size_t index = 0; index < chunks; ++index, data += chunk) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            earlier_sums = _mm_add_epi32(earlier_sums, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), low_weights));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), high_weights));
        }
        weighted = _mm_add_epi32(weighted, _mm_slli_epi32(earlier_sums, 4));
        sum_ = (sum_ + lane_total(sums)) % modulus;
        weighted_ = lane_total(weighted) % modulus;
    }

    static std::uint32_t lane_total(__m128i lanes)
    {
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
    }
#else
    void update_chunks(const unsigned char*, std::size_t) {}
#endif

    std::uint32_t sum_ = 1;
    std::uint32_t weighted_ = 0;
};

// FlateDecode: zlib data (RFC 1950/1951).
//
// What counts as a failure: data that zlib rejects (a bad header, an invalid block or code, a wrong
// Adler-32 check value, a preset dictionary). What counts as a result: data that ends before the zlib
// end marker yields the bytes decoded up to that point, because a stream cut short (a /Length too
// small, a file truncated in transfer) still holds its decoded prefix intact; empty data yields
// nothing. Bytes after the end marker are ignored.
//
// zlib inflates the raw deflate data; the stage reads the two-byte header and the check value
// around it itself, with zlib's verdicts and messages, so that it can compute the check value
// faster than zlib does.
class FlateStage final : public Stage {
public:
    explicit FlateStage(Stage& next) : output_(next)
    {
        // A raw stream with the largest window: zlib ignores the header's smaller window sizes too.
        initialised_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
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
        if (part_ == Part::Header) {
            if (Status status = read_header(input); !status || part_ == Part::Header) {
                return status;
            }
        }
        if (part_ == Part::CheckValue) {
            return read_check_value(input);
        }
        const auto* next_in = reinterpret_cast<const Bytef*>(input.data());
        std::size_t remaining = input.size();
        do {
            // zlib counts input in uInt; larger pieces go in turns.
            const std::size_t piece = std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max());
            stream_.next_in = const_cast<Bytef*>(next_in);
            stream_.avail_in = static_cast<uInt>(piece);
            if (Status status = inflate_available(); !status || done_ || part_ == Part::CheckValue) {
                if (status && part_ == Part::CheckValue && !done_) {
                    // The rest of this piece and any later pieces hold the check value.
                    return read_check_value(std::string_view(reinterpret_cast<const char*>(stream_.next_in),
                                                             stream_.avail_in + (remaining - piece)));
                }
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
    enum class Part : unsigned char { Header, Data, CheckValue };

    // Collects the header (and the dictionary identifier a preset dictionary brings) and judges it as
    // zlib does; `input` is left at the first data byte.
    Status read_header(std::string_view& input)
    {
        const std::size_t taken = std::min(input.size(), 2 - std::min<std::size_t>(pending_size_, 2));
        take_pending(input, taken);
        if (pending_size_ < 2) {
            return {};
        }
        const unsigned method_and_window = pending_[0];
        const unsigned flags = pending_[1];
        if (((method_and_window << 8) + flags) % 31 != 0) {
            return std::unexpected(corrupt("incorrect header check"));
        }
        if ((method_and_window & 0x0F) != Z_DEFLATED) {
            return std::unexpected(corrupt("unknown compression method"));
        }
        if ((method_and_window >> 4) + 8 > MAX_WBITS) {
            return std::unexpected(corrupt("invalid window size"));
        }
        if ((flags & 0x20) != 0) {
            // zlib asks for the dictionary once its four-byte identifier is there; before that it
            // waits for more input.
            take_pending(input, std::min(input.size(), 6 - pending_size_));
            if (pending_size_ == 6) {
                return std::unexpected(decode_failure("corrupt Flate data: a preset dictionary is required"));
            }
            return {};
        }
        pending_size_ = 0;
        part_ = Part::Data;
        return {};
    }

    // Collects the four bytes of the check value after the end marker and compares them.
    Status read_check_value(std::string_view input)
    {
        take_pending(input, std::min(input.size(), 4 - pending_size_));
        if (pending_size_ < 4) {
            // zlib waits for the rest here as for more data: a full buffer goes on meanwhile, and
            // a consumer that is done with it ends the decoding unchecked.
            if (!output_.full()) {
                return {};
            }
            Status status = output_.flush();
            done_ = status && output_.consumer_done();
            return status;
        }
        const std::uint32_t stored = (std::uint32_t{pending_[0]} << 24) | (std::uint32_t{pending_[1]} << 16) |
                                     (std::uint32_t{pending_[2]} << 8) | std::uint32_t{pending_[3]};
        if (stored != check_.value()) {
            return std::unexpected(corrupt("incorrect data check"));
        }
        done_ = true;
        return output_.flush();
    }

    void take_pending(std::string_view& input, std::size_t count)
    {
        std::copy_n(reinterpret_cast<const unsigned char*>(input.data()), count, pending_.begin() + pending_size_);
        pending_size_ += count;
        input.remove_prefix(count);
    }

    static Error corrupt(std::string_view reason)
    {
        return decode_failure("corrupt Flate data: " + std::string(reason));
    }

    // Inflates the pending input chunk by chunk, passing each chunk on before the next is produced.
    // At the end marker the check value follows: part_ becomes CheckValue, the output stays
    // unflushed until the value is judged.
    Status inflate_available()
    {
        for (;;) {
            const std::size_t space = output_.free_size();
            char* const start = output_.free_space();
            stream_.next_out = reinterpret_cast<Bytef*>(start);
            stream_.avail_out = static_cast<uInt>(space);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = space - stream_.avail_out;
            check_.update(reinterpret_cast<const unsigned char*>(start), produced);
            output_.commit(produced);
            const bool output_full = stream_.avail_out == 0;

            if (result == Z_STREAM_END) {
                part_ = Part::CheckValue;
                pending_size_ = 0;
                return {};
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                return std::unexpected(corrupt(stream_.msg != nullptr ? stream_.msg : "inflate failed"));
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
    Part part_ = Part::Header;
    // Header or check-value bytes that arrived so far.
    std::array<unsigned char, 6> pending_{};
    std::size_t pending_size_ = 0;
    Adler32 check_;
};

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Outputs up to this size (most content streams and fonts) are decoded into a buffer that each
// thread keeps, then copied out at their exact size: the kept buffer's pages are at hand, and copying
// a small output costs less than touching new pages for a guessed size (and keeping the unused rest
// with a kept result). Larger outputs are decoded in a buffer of their own, never copied. The kept
// buffer stays small, as it adds to the peak memory of every validation.
constexpr std::size_t kept_buffer_size = std::size_t{256} << 10;

// What each thread keeps for whole-buffer inflates, made on its first one: the decompressor's tables
// cost an allocation of some kilobytes, too much to repeat for each of a document's many small streams.
struct ThreadInflater {
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor{libdeflate_alloc_decompressor()};
    std::unique_ptr<char[]> buffer{new char[kept_buffer_size]};
    DeflateBlockCheck block_check;
};

ThreadInflater& thread_inflater()
{
    thread_local ThreadInflater inflater;  // per thread: one decompressor is used by one thread at a time
    return inflater;
}

// Beyond the kept buffer, an output buffer first holds four times the input (text, fonts and images
// compress by less); each retry makes it four times larger, so a wrong guess costs at most a third
// more work.
constexpr std::size_t size_guess_factor = 4;

std::size_t first_own_room(std::size_t input_size, std::size_t max_size)
{
    return input_size > max_size / size_guess_factor ? max_size : input_size * size_guess_factor;
}

std::size_t next_output_room(std::size_t room, std::size_t max_size)
{
    return room > max_size / size_guess_factor ? max_size : room * size_guess_factor;
}

libdeflate_result inflate_into(libdeflate_decompressor* decompressor, std::string_view data, char* buffer,
                               std::size_t room, std::size_t& produced)
{
    std::size_t consumed = 0;
    return libdeflate_zlib_decompress_ex(decompressor, data.data(), data.size(), buffer, room, &consumed, &produced);
}

// Inflates into `decoded`, `room` bytes at most; empty unless the result is a success.
libdeflate_result inflate_into(libdeflate_decompressor* decompressor, std::string_view data, std::size_t room,
                               std::string& decoded)
{
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    decoded.resize_and_overwrite(room, [&](char* buffer, std::size_t size) {
        std::size_t produced = 0;
        result = inflate_into(decompressor, data, buffer, size, produced);
        return result == LIBDEFLATE_SUCCESS ? produced : 0;
    });
    return result;
}

// Inflates into a new buffer of `room` bytes (a new string reserves exactly what it is asked for),
// which replaces `out` on success.
libdeflate_result inflate_into_own(libdeflate_decompressor* decompressor, std::string_view data, std::size_t room,
                                   std::string& out)
{
    std::string decoded;
    decoded.reserve(room);
    const libdeflate_result result = inflate_into(decompressor, data, room, decoded);
    if (result == LIBDEFLATE_SUCCESS) {
        out.swap(decoded);
    }
    return result;
}

}  // namespace

std::unique_ptr<Stage> make_flate_stage(Stage& next) { return std::make_unique<FlateStage>(next); }

// libdeflate decodes every stream that zlib decodes to the same bytes, and refuses what needs the Flate
// stage: a bad header, a preset dictionary, corrupt or truncated data (whose prefix the stage keeps), a
// missing or wrong check value, more output than the room given. Bytes after the check value are
// ignored by both. libdeflate is more lenient than zlib only on malformed block data that no compressor
// writes, which it decodes where zlib fails: more than 286 literal/length or 30 distance codes, a
// code-length repeat past the last code, distance symbols 30 and 31, and a code unassigned in a Huffman
// table of one or no codes. The block check finds those after libdeflate's success and leaves them to
// the Flate stage as well, so that Flate data decodes the same whatever follows it in a chain.
bool inflate_whole(std::string_view data, std::size_t max_size, std::string& out, std::size_t& discarded)
{
    out.clear();
    ThreadInflater& inflater = thread_inflater();
    if (!inflater.decompressor) {
        return false;
    }
    // Output guessed to fit the kept buffer goes there, the rest into a buffer of the guessed size;
    // a buffer the caller reuses is filled in place when it is at least as large.
    const std::size_t guess = first_own_room(data.size(), max_size);
    const bool kept_fits = guess <= kept_buffer_size;
    std::size_t room = kept_fits ? std::min(kept_buffer_size, max_size) : guess;
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    if (out.capacity() >= room) {
        room = std::min(out.capacity(), max_size);
        result = inflate_into(inflater.decompressor.get(), data, room, out);
    } else if (kept_fits) {
        std::size_t produced = 0;
        result = inflate_into(inflater.decompressor.get(), data, inflater.buffer.get(), room, produced);
        if (result == LIBDEFLATE_SUCCESS) {
            out.assign(inflater.buffer.get(), produced);
        }
    } else {
        result = inflate_into_own(inflater.decompressor.get(), data, room, out);
    }
    std::size_t filled = 0;  // by the last attempt that ran out of room
    while (result == LIBDEFLATE_INSUFFICIENT_SPACE && room < max_size) {
        discarded += room;
        filled = room;
        room = next_output_room(room, max_size);
        result = inflate_into_own(inflater.decompressor.get(), data, room, out);
    }
    // Past the two header bytes (libdeflate refuses a preset dictionary) the blocks begin.
    if (result != LIBDEFLATE_SUCCESS || !inflater.block_check.zlib_accepts(data.substr(2))) {
        discarded += result == LIBDEFLATE_SUCCESS ? out.size() : result == LIBDEFLATE_INSUFFICIENT_SPACE ? room : filled;
        out.clear();
        return false;
    }
    return true;
}

}  // namespace tessik::pdf::filter_stages
