/*
 * Turns plain bytes into encoded streams for tests: zlib data, hex digits, LZW codes, and PNG or
 * TIFF row differences. Each function takes and returns whole strings in memory, and no state is
 * kept between calls. Compression goes through deflate_piece; zlib_container and
 * flate_encode_repeated write the zlib header and check value themselves, so they can frame raw
 * deflate data that zlib did not produce in one run. The two predictors only transform bytes, so
 * their output can be passed on to flate_encode or lzw_encode.
 */
#include "filter_encoders.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace tessik::test {
namespace {

// Feeds one piece to an initialized stream and appends all the output it yields. A completely
// filled buffer means more may be pending, so the loop ends only when deflate leaves room.
void deflate_piece(z_stream& stream, std::string_view piece, int flush, std::string& out)
{
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    char buffer[16384];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        // Z_BUF_ERROR is tolerated: it only says that no progress was possible, as when the
        // previous round filled the buffer exactly.
        if (deflate(&stream, flush) == Z_STREAM_ERROR) {
            throw std::runtime_error("deflate failed");
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
}

// Packs codes of varying width into bytes, most significant bit first. Only the low count_ bits of
// bits_ are still pending; bits already written stay above them and are dropped by the cast to
// char.
class BitWriter {
public:
    // The code must fit in width bits, or it would overwrite the end of the code before it.
    void put(unsigned code, unsigned width)
    {
        bits_ = (bits_ << width) | code;
        count_ += width;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(static_cast<char>(bits_ >> count_));
        }
    }

    std::string finish()
    {
        // Pads the last byte with zero bits: 3 pending bits are shifted left by 5.
        if (count_ > 0) {
            out_.push_back(static_cast<char>(bits_ << (8 - count_)));
        }
        return std::move(out_);
    }

private:
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::string out_;
};

// The Adler-32 check value that ends a zlib container, most significant byte first.
void append_check_value(uLong adler, std::string& out)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(adler >> shift));
    }
}

}  // namespace

// The check value is computed from output, which the caller must supply as the decoded form of
// raw_deflate; nothing here compares the two.
std::string zlib_container(std::string_view raw_deflate, std::string_view output)
{
    std::string out = "\x78\x9C" + std::string(raw_deflate);
    const auto* bytes = reinterpret_cast<const Bytef*>(output.data());
    append_check_value(adler32(1, bytes, static_cast<uInt>(output.size())), out);
    return out;
}

namespace {

// zlib data of the bytes, ended by `flush`.
std::string deflated(std::string_view bytes, int flush)
{
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("deflateInit failed");
    }
    std::string out;
    deflate_piece(stream, bytes, flush, out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string flate_encode(std::string_view bytes) { return deflated(bytes, Z_FINISH); }

std::string hex_encode(std::string_view bytes)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (const char byte : bytes) {
        out.push_back(digits[static_cast<unsigned char>(byte) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(byte) & 0x0F]);
    }
    out.push_back('>');
    return out;
}

std::string flate_encode_then_fail(std::string_view bytes)
{
    // The sync flush makes all the input decodable and ends on a byte boundary, so the added byte
    // is read as a new block header. Type 3 is reserved, hence a decoder fails there, after the
    // good data.
    return deflated(bytes, Z_SYNC_FLUSH) + '\x07';  // BFINAL 1, BTYPE 3
}

// Compressing gigabytes would take seconds; instead one megabyte is compressed as self-contained,
// byte-aligned blocks (raw deflate, full flush) and those blocks are repeated. The zlib frame around
// them gets the Adler-32 of the whole by combining the parts' values.
std::string flate_encode_repeated(std::string_view prefix, char fill, std::size_t count)
{
    const auto flushed_blocks = [](std::string_view bytes) {
        std::string out;
        if (bytes.empty()) {
            return out;
        }
        z_stream stream{};
        // Negative window bits give raw deflate without header or check value, so the pieces can
        // be joined inside one frame.
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2 failed");
        }
        deflate_piece(stream, bytes, Z_FULL_FLUSH, out);
        deflateEnd(&stream);
        return out;
    };
    const auto checksum = [](uLong adler, std::string_view bytes) {
        return adler32(adler, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    };

    const std::string block(std::min(count, std::size_t{1} << 20), fill);
    const std::string block_data = flushed_blocks(block);
    const uLong block_checksum = checksum(1, block);
    // For a count of 2.5 MiB the block is 1 MiB, the loop below runs twice and the tail holds 0.5
    // MiB. Below 1 MiB the tail holds everything and the loop is skipped.
    const std::string tail(count % (std::size_t{1} << 20), fill);

    std::string out = "\x78\x9C" + flushed_blocks(prefix);
    uLong adler = checksum(1, prefix);
    for (std::size_t left = count - tail.size(); left > 0; left -= block.size()) {
        out += block_data;
        adler = adler32_combine(adler, block_checksum, static_cast<z_off_t>(block.size()));
    }
    out += flushed_blocks(tail);
    adler = checksum(adler, tail);
    // The explicit length keeps the zero byte, at which a plain literal would end.
    out += std::string_view("\x03\x00", 2);  // an empty final block
    append_check_value(adler, out);
    return out;
}

std::string lzw_encode(std::string_view bytes, int early_change, bool clear_when_full)
{
    constexpr unsigned clear_code = 256;
    constexpr unsigned end_code = 257;
    constexpr unsigned table_size = 4096;
    BitWriter writer;
    std::unordered_map<std::uint32_t, unsigned> table;
    unsigned next_code = 258;
    // The decoder adds its entry one code later than the encoder; its width follows its own count.
    const auto width = [&] {
        unsigned bits = 9;
        // With early_change 1, codes grow to 10 bits once next_code reaches 512; with 0, at 513.
        while (bits < 12 && next_code - 1 + static_cast<unsigned>(early_change) >= (1U << bits)) {
            ++bits;
        }
        return bits;
    };
    writer.put(clear_code, 9);
    int current = -1;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (current < 0) {
            current = byte;
            continue;
        }
        // A string is identified by the code of its prefix and its last byte.
        const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | byte;
        if (const auto found = table.find(key); found != table.end()) {
            current = static_cast<int>(found->second);
            continue;
        }
        // The code is written before the new entry is counted, since width() depends on next_code.
        writer.put(static_cast<unsigned>(current), width());
        if (next_code < table_size) {
            table.emplace(key, next_code++);
        }
        // Clears once entry 4094 is added. Without clear_when_full the table freezes at 4096
        // entries and codes stay 12 bits wide.
        if (clear_when_full && next_code + 1 >= table_size) {
            writer.put(clear_code, width());
            table.clear();
            next_code = 258;
        }
        current = byte;
    }
    if (current >= 0) {
        writer.put(static_cast<unsigned>(current), width());
        // The decoder adds an entry for this code too (unless it follows a clear): the end code's width.
        if (next_code < table_size) {
            ++next_code;
        }
    }
    writer.put(end_code, width());
    return writer.finish();
}

std::string png_predict(std::string_view bytes, std::size_t row_bytes, std::size_t pixel_bytes,
                        unsigned char row_type)
{
    std::string out;
    // Holds the unpredicted previous row; the first row is predicted from zeros.
    std::vector<unsigned char> above(row_bytes, 0);
    for (std::size_t start = 0; start < bytes.size(); start += row_bytes) {
        const std::string_view row = bytes.substr(start, row_bytes);
        out.push_back(static_cast<char>(row_type));
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int x = static_cast<unsigned char>(row[i]);
            const int a = i >= pixel_bytes ? static_cast<unsigned char>(row[i - pixel_bytes]) : 0;
            const int b = above[i];
            const int c = i >= pixel_bytes ? above[i - pixel_bytes] : 0;
            int predicted = 0;
            switch (row_type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties prefer left, then above, then upper left.
                predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
            }
            // Differences wrap modulo 256: 5 minus 250 is stored as 11, and 11 plus 250 gives 5
            // again.
            out.push_back(static_cast<char>(x - predicted));
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            above[i] = static_cast<unsigned char>(row[i]);
        }
    }
    return out;
}

std::string tiff_predict_8bit(std::string_view bytes, std::size_t row_bytes, std::size_t colors)
{
    std::string out(bytes);
    for (std::size_t start = 0; start < bytes.size(); start += row_bytes) {
        const std::size_t end = std::min(bytes.size(), start + row_bytes);
        // The first pixel of each row stays as it is. Differences are taken from bytes, not out,
        // whose earlier samples are already replaced.
        for (std::size_t i = start + colors; i < end; ++i) {
            out[i] = static_cast<char>(bytes[i] - bytes[i - colors]);
        }
    }
    return out;
}

}  // namespace tessik::test
