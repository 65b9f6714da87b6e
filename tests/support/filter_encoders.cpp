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

void deflate_piece(z_stream& stream, std::string_view piece, int flush, std::string& out)
{
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    char buffer[16384];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        if (deflate(&stream, flush) == Z_STREAM_ERROR) {
            throw std::runtime_error("deflate failed");
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
}

class BitWriter {
public:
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

}  // namespace

std::string flate_encode(std::string_view bytes) { return flate_encode_repeated(bytes, '\0', 0); }

std::string flate_encode_repeated(std::string_view prefix, char fill, std::size_t count)
{
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("deflateInit failed");
    }
    std::string out;
    deflate_piece(stream, prefix, Z_NO_FLUSH, out);
    const std::string block(std::size_t{1} << 20, fill);
    while (count > 0) {
        const std::size_t piece = std::min(count, block.size());
        deflate_piece(stream, std::string_view(block).substr(0, piece), Z_NO_FLUSH, out);
        count -= piece;
    }
    deflate_piece(stream, {}, Z_FINISH, out);
    deflateEnd(&stream);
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
        const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | byte;
        if (const auto found = table.find(key); found != table.end()) {
            current = static_cast<int>(found->second);
            continue;
        }
        writer.put(static_cast<unsigned>(current), width());
        if (next_code < table_size) {
            table.emplace(key, next_code++);
        }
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
                predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
            }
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
        for (std::size_t i = start + colors; i < end; ++i) {
            out[i] = static_cast<char>(bytes[i] - bytes[i - colors]);
        }
    }
    return out;
}

}  // namespace tessik::test
