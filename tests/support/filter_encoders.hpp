#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Encoders for building filtered stream data in tests and benchmarks.
namespace tessik::test {

// zlib data of the bytes (default compression level).
std::string flate_encode(std::string_view bytes);

// Raw deflate data in a zlib container with the check value of `output`, which it should decode to.
std::string zlib_container(std::string_view raw_deflate, std::string_view output);

// zlib data that decodes to the bytes and then fails: after a flush to a byte boundary comes a
// final block of the reserved type 3. Whatever decodes it produces the bytes first.
std::string flate_encode_then_fail(std::string_view bytes);

// zlib data of `count` copies of `fill` after `prefix`, compressed piecewise so that gigabytes cost
// only their compressed size in memory.
std::string flate_encode_repeated(std::string_view prefix, char fill, std::size_t count);

// ASCIIHexDecode text of the bytes: two digits each, then the end marker.
std::string hex_encode(std::string_view bytes);

// LZW codes for the bytes, starting with a clear code and ending with the end code. With
// clear_when_full, a clear code follows whenever the table fills; otherwise the full table stays in use.
std::string lzw_encode(std::string_view bytes, int early_change = 1, bool clear_when_full = true);

// PNG prediction with one row type (0-4) for every row; rows of row_bytes bytes, pixels of pixel_bytes.
std::string png_predict(std::string_view bytes, std::size_t row_bytes, std::size_t pixel_bytes,
                        unsigned char row_type);

// Predictor 2 with 8-bit components.
std::string tiff_predict_8bit(std::string_view bytes, std::size_t row_bytes, std::size_t colors);

}  // namespace tessik::test
