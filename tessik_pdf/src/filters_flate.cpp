#include "filter_stages.hpp"

#include <tessik/checked_arithmetic.hpp>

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
#include <new>
#include <string_view>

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

// What zlib says of block data that libdeflate refuses too, whatever comes before or after: a block
// of the reserved type, a stored block whose length and its complement disagree, a distance before
// the start of the output. The malformed shapes libdeflate decodes (see FlateFallback) are all
// refused by zlib in other words, and any wording not listed here asks libdeflate.
constexpr std::array<std::string_view, 3> refusals_libdeflate_makes{
    "invalid block type",
    "invalid stored block lengths",
    "invalid distance too far back",
};

bool refused_by_both(const char* zlib_message)
{
    return zlib_message != nullptr && std::ranges::find(refusals_libdeflate_makes, zlib_message) !=
                                          refusals_libdeflate_makes.end();
}

// FlateDecode: zlib data (RFC 1950/1951).
//
// What counts as a failure: data that zlib rejects (a bad header, an invalid block or code, a wrong
// Adler-32 check value, a preset dictionary), but for block data that libdeflate decodes, which
// decodes as it does there (see FlateFallback). What counts as a result: data that ends before the
// zlib end marker yields the bytes decoded up to that point, because a stream cut short (a /Length
// too small, a file truncated in transfer) still holds its decoded prefix intact; empty data yields
// nothing. Bytes after the end marker are ignored.
//
// zlib inflates the raw deflate data; the stage reads the two-byte header and the check value
// around it itself, with zlib's verdicts and messages, so that it can compute the check value
// faster than zlib does.
class FlateStage final : public Stage {
public:
    FlateStage(Stage& next, FlateFallback fallback) : output_(next), fallback_(fallback)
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
        if (!fallback_.whole_input && !fallback_.input_again) {
            kept_input_.append(input);
        }
        if (refused_) {
            return {};  // the rest of the data, for libdeflate at the end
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
            if (Status status = inflate_available(); !status || done_ || refused_ || part_ == Part::CheckValue) {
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
        if (refused_) {
            if (Status status = answer_as_libdeflate_at_end(); !status) {
                return status;
            }
        }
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
            // Every byte the data inflated to goes on first: readers show them all the same.
            done_ = true;
            if (Status status = output_.flush(); !status) {
                return status;
            }
            return std::unexpected(decode_failure(std::string(flate_check_value_refusal)));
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
            committed_ += produced;
            const bool output_full = stream_.avail_out == 0;

            if (result == Z_STREAM_END) {
                part_ = Part::CheckValue;
                pending_size_ = 0;
                return {};
            }
            if (result == Z_DATA_ERROR) {
                return blocks_refused(corrupt(stream_.msg != nullptr ? stream_.msg : "invalid block data"));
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

    // zlib refused the block data (see FlateFallback): libdeflate answers, on the whole data at once
    // when the stage has it, else once the rest of it has come or, when the stage can have its input
    // decoded again, at the end, while the steps before it stop now. A refusal that libdeflate makes
    // as well is zlib's answer at once: the data is not decoded a second time to hear it again.
    Status blocks_refused(Error zlib_error)
    {
        if (fallback_.known == WholeInflate::Refused || refused_by_both(stream_.msg)) {
            return std::unexpected(std::move(zlib_error));
        }
        if (fallback_.known == WholeInflate::TooLarge) {
            return std::unexpected(decode_limit(fallback_.limit));
        }
        refused_ = std::move(zlib_error);
        if (fallback_.whole_input) {
            Status status = answer_as_libdeflate(*fallback_.whole_input);
            done_ = true;
            return status;
        }
        done_ = static_cast<bool>(fallback_.input_again);
        return {};
    }

    Status answer_as_libdeflate_at_end()
    {
        if (!fallback_.input_again) {
            return answer_as_libdeflate(kept_input_);
        }
        std::expected<std::string, Error> input = fallback_.input_again();
        if (!input) {
            return std::unexpected(std::move(input.error()));
        }
        return answer_as_libdeflate(*input);
    }

    // What libdeflate decodes from the whole data, past the bytes this stage has passed on already
    // (the same bytes: both decoders agree up to where zlib stopped).
    Status answer_as_libdeflate(std::string_view data)
    {
        std::string decoded;
        const WholeInflate verdict = inflate_whole(data, fallback_.max_size, decoded, fallback_.discarded, committed_);
        if (verdict == WholeInflate::TooLarge) {
            return std::unexpected(decode_limit(fallback_.limit));
        }
        if (verdict != WholeInflate::Decoded) {
            return std::unexpected(std::move(*refused_));
        }
        refused_.reset();
        const std::size_t again = std::min(committed_, decoded.size());
        fallback_.discarded += again;
        return output_.append(std::string_view(decoded).substr(again));
    }

    ChunkWriter output_;
    FlateFallback fallback_;
    // Every byte given, when the input comes in pieces and cannot be had again, until the stage is done.
    std::string kept_input_;
    // zlib's verdict on block data it refused, until libdeflate answers.
    std::optional<Error> refused_;
    std::size_t committed_ = 0;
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

// Outputs guessed up to this size (most content streams and fonts) are decoded into a buffer that
// each thread keeps, then copied out at their exact size: the kept buffer's pages are at hand, and
// copying a small output costs less than touching new pages for a guessed size (and keeping the
// unused rest with a kept result). Outputs guessed larger are decoded in a buffer of their own, never
// copied.
constexpr std::size_t kept_guess_limit = std::size_t{256} << 10;

// The room the kept buffer gives, larger than any output guessed to fit it: data that compresses far
// better than the guess (the empty glyphs of a subset font, say) still decodes there at once rather
// than in the Flate stage at half the speed. Its pages are touched only as far as an output reaches,
// so it adds to a validation's peak memory only what that validation decoded there.
constexpr std::size_t kept_buffer_size = std::size_t{1} << 20;

// What each thread keeps for whole-buffer inflates: the decompressor's tables cost an allocation of
// some kilobytes, too much to repeat for each of a document's many small streams. The object is made
// when the thread starts its work (see prepare_thread_inflater), the memory at its first inflate.
class ThreadInflater {
public:
    libdeflate_decompressor* decompressor()
    {
        if (!decompressor_) {
            decompressor_.reset(libdeflate_alloc_decompressor());
            if (!decompressor_) {
                throw std::bad_alloc();  // libdeflate fails only to allocate
            }
        }
        return decompressor_.get();
    }

    char* buffer()
    {
        if (!buffer_) {
            buffer_ = std::make_unique_for_overwrite<char[]>(kept_buffer_size);
        }
        return buffer_.get();
    }

private:
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor_;
    std::unique_ptr<char[]> buffer_;
};

ThreadInflater& thread_inflater() noexcept
{
    thread_local ThreadInflater inflater;  // per thread: one decompressor is used by one thread at a time
    return inflater;
}

// Beyond the kept buffer, a first output buffer holds four times the input (text, fonts and images
// compress by less). An output that does not fit gets one more attempt, with room for all that the
// data can decode to (see second_attempt).
constexpr std::size_t size_guess_factor = 4;

std::size_t guessed_room(std::size_t input_size, std::size_t max_size, std::size_t known_output)
{
    const std::size_t guess =
        input_size > max_size / size_guess_factor ? max_size : input_size * size_guess_factor;
    return std::max(guess, known_output > max_size / 2 ? max_size : known_output * 2);
}

// A deflate block codes a copy of 258 bytes in two bits at the least (a length code and a distance
// code of one bit each): no data decodes to more than this many times its length.
constexpr std::size_t deflate_expansion_bound = 1032;

// The decoded size a stream's dictionary states, as the guess of the output's size, where data of
// this length can decode to it and it fits the cap; else 0.
std::size_t plausible_stated_size(std::size_t stated, std::size_t input_size, std::size_t max_size)
{
    const std::size_t most = checked::saturating_multiply(input_size, deflate_expansion_bound);
    return stated <= std::min(max_size, most) ? stated : 0;
}

// Room for every byte that data of this length can decode to within `max_size`.
std::size_t full_room(std::size_t input_size, std::size_t max_size)
{
    return std::min(max_size, checked::saturating_multiply(input_size, deflate_expansion_bound));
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
// which replaces `out`, emptied unless the data decoded.
libdeflate_result inflate_into_own(libdeflate_decompressor* decompressor, std::string_view data, std::size_t room,
                                   std::string& out)
{
    std::string decoded;
    decoded.reserve(room);
    const libdeflate_result result = inflate_into(decompressor, data, room, decoded);
    out.swap(decoded);
    return result;
}

struct Attempt {
    libdeflate_result result;
    std::size_t room;
};

// The first attempt: output guessed to fit the kept buffer goes there, the rest into a buffer of the
// guessed size; a buffer the caller reuses is filled in place when it is at least as large. A size
// the dictionary states, when plausible, is guess enough; an output that falls far short of it is
// moved to a buffer of its own size, so that a false statement holds no memory.
Attempt first_attempt(ThreadInflater& inflater, std::string_view data, std::size_t max_size, std::string& out,
                      std::size_t known_output, std::size_t stated_size = 0)
{
    const std::size_t stated = plausible_stated_size(stated_size, data.size(), max_size);
    const std::size_t guess = std::max(guessed_room(data.size(), max_size, known_output), stated);
    const bool kept_fits = guess <= kept_guess_limit;
    std::size_t room = kept_fits ? std::min(kept_guess_limit, max_size) : guess;
    if (out.capacity() >= room) {
        room = std::min(out.capacity(), max_size);
        return {inflate_into(inflater.decompressor(), data, room, out), room};
    }
    if (kept_fits) {
        room = std::min(kept_buffer_size, max_size);
        std::size_t produced = 0;
        const libdeflate_result result = inflate_into(inflater.decompressor(), data, inflater.buffer(), room, produced);
        if (result == LIBDEFLATE_SUCCESS) {
            out.assign(inflater.buffer(), produced);
        } else {
            out.clear();
        }
        return {result, room};
    }
    const libdeflate_result result = inflate_into_own(inflater.decompressor(), data, room, out);
    if (result == LIBDEFLATE_SUCCESS && stated == guess && out.size() < room / 2) {
        std::string fitted(out);
        out.swap(fitted);
    }
    return {result, room};
}

WholeInflate settled(libdeflate_result result)
{
    switch (result) {
    case LIBDEFLATE_SUCCESS: return WholeInflate::Decoded;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return WholeInflate::TooLarge;
    case LIBDEFLATE_BAD_DATA:
    case LIBDEFLATE_SHORT_OUTPUT: break;
    }
    return WholeInflate::Refused;
}

// The second and last attempt, after the first ran out of room: room for all that the data can
// decode to, so that one more pass answers (an output too large for `max_size` among the answers).
// The caller's buffer serves when it is large enough; else a buffer of that room, whose pages are
// touched only as far as the output reaches, and an output under half of the room then moves to a
// buffer of its own size, so that the room holds no memory. An output that would grow a buffer step
// by step would instead be decoded again into each new one, from the start.
Attempt second_attempt(ThreadInflater& inflater, std::string_view data, std::size_t max_size, std::string& out)
{
    const std::size_t room = full_room(data.size(), max_size);
    if (out.capacity() >= room) {
        return {inflate_into(inflater.decompressor(), data, room, out), room};
    }
    const libdeflate_result result = inflate_into_own(inflater.decompressor(), data, room, out);
    if (result == LIBDEFLATE_SUCCESS && out.size() < room / 2) {
        std::string fitted(out);
        out.swap(fitted);
    }
    return {result, room};
}

// At most two attempts (see first_attempt and second_attempt). `discarded` grows by what they
// produced and let go: all of a buffer that ran out of room, and for data refused past the first
// attempt's room at least that room (libdeflate does not say how far it got), or `known_output`.
Attempt inflate_in_two_attempts(std::string_view data, std::size_t max_size, std::string& out, std::size_t& discarded,
                                std::size_t known_output, std::size_t stated_size, Attempts attempts)
{
    ThreadInflater& inflater = thread_inflater();
    Attempt attempt = first_attempt(inflater, data, max_size, out, known_output, stated_size);
    std::size_t filled = known_output;
    if (attempt.result == LIBDEFLATE_INSUFFICIENT_SPACE && attempts == Attempts::UpToTwo &&
        attempt.room < full_room(data.size(), max_size)) {
        discarded += attempt.room;
        filled = std::max(filled, attempt.room);
        attempt = second_attempt(inflater, data, max_size, out);
    }
    if (attempt.result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        discarded += attempt.room;
    } else if (attempt.result != LIBDEFLATE_SUCCESS) {
        discarded += filled;
    }
    if (attempt.result != LIBDEFLATE_SUCCESS) {
        out.clear();
    }
    return attempt;
}

}  // namespace

std::unique_ptr<Stage> make_flate_stage(Stage& next, FlateFallback fallback)
{
    return std::make_unique<FlateStage>(next, fallback);
}

void prepare_thread_inflater() noexcept { static_cast<void>(thread_inflater()); }

WholeInflate inflate_whole(std::string_view data, std::size_t max_size, std::string& out, std::size_t& discarded,
                           std::size_t known_output, std::size_t stated_size, Attempts attempts)
{
    const Attempt attempt =
        inflate_in_two_attempts(data, max_size, out, discarded, known_output, stated_size, attempts);
    if (attempt.result == LIBDEFLATE_INSUFFICIENT_SPACE && attempt.room < max_size) {
        return WholeInflate::Unsettled;
    }
    return settled(attempt.result);
}

}  // namespace tessik::pdf::filter_stages
