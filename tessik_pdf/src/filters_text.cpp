#include "filter_stages.hpp"

#include <tessik/pdf/lexical.hpp>

#include <fmt/format.h>

#include <array>
#include <cstdint>

// The byte-oriented filters: ASCIIHexDecode, ASCII85Decode and RunLengthDecode. Each is a small state
// machine, since its input may be split anywhere. For all three, data that ends before the end-of-data
// marker yields what was decoded so far; a byte the encoding cannot contain is corrupt data.
namespace tessik::pdf::filter_stages {
namespace {

// Pairs of hexadecimal digits; white-space is skipped, '>' ends the data, and a lone last digit is
// completed with 0.
class AsciiHexStage final : public ByteDecoder<AsciiHexStage> {
public:
    using ByteDecoder::ByteDecoder;

    friend class ByteDecoder<AsciiHexStage>;

private:
    Status decode_byte(unsigned char byte)
    {
        if (const std::optional<unsigned char> digit = hex_value(byte)) {
            if (high_) {
                out().push(static_cast<char>((*high_ << 4) | *digit));
                high_.reset();
            } else {
                high_ = digit;
            }
            return {};
        }
        if (is_pdf_whitespace(byte)) {
            return {};
        }
        if (byte == '>') {
            Status status = end_of_input();
            done_ = true;
            return status;
        }
        return std::unexpected(decode_failure(fmt::format("invalid ASCIIHex data: byte 0x{:02X}", byte)));
    }

    Status end_of_input()
    {
        if (high_) {
            out().push(static_cast<char>(*high_ << 4));
            high_.reset();
        }
        return {};
    }

    std::optional<unsigned char> high_;
};

// Groups of five base-85 digits ('!' to 'u') give four bytes; 'z' alone stands for four zero bytes;
// white-space is skipped and "~>" ends the data. A last group of n digits (2 to 4) gives n - 1 bytes.
class Ascii85Stage final : public ByteDecoder<Ascii85Stage> {
public:
    using ByteDecoder::ByteDecoder;

    friend class ByteDecoder<Ascii85Stage>;

private:
    Status decode_byte(unsigned char byte)
    {
        if (tilde_seen_) {
            if (byte != '>') {
                return invalid("'~' not followed by '>'");
            }
            Status status = end_of_input();
            done_ = true;
            return status;
        }
        if (byte >= '!' && byte <= 'u') {
            digits_[count_++] = static_cast<unsigned char>(byte - '!');
            if (count_ == 5) {
                return emit_group(4);
            }
            return {};
        }
        if (byte == 'z') {
            if (count_ != 0) {
                return invalid("'z' inside a group");
            }
            out().fill(4, '\0');
            return {};
        }
        if (byte == '~') {
            tilde_seen_ = true;
            return {};
        }
        if (is_pdf_whitespace(byte)) {
            return {};
        }
        return invalid(fmt::format("byte 0x{:02X}", byte));
    }

    Status end_of_input()
    {
        if (count_ == 0) {
            return {};
        }
        if (count_ == 1) {
            return invalid("a last group of one digit");
        }
        const std::size_t bytes = count_ - 1;
        while (count_ < 5) {
            digits_[count_++] = 'u' - '!';
        }
        return emit_group(bytes);
    }

    Status emit_group(std::size_t bytes)
    {
        std::uint64_t value = 0;
        for (const unsigned char digit : digits_) {
            value = value * 85 + digit;
        }
        count_ = 0;
        if (value > 0xFFFFFFFFU) {
            return invalid("a group above 2^32 - 1");
        }
        for (std::size_t i = 0; i < bytes; ++i) {
            out().push(static_cast<char>(value >> (24 - 8 * i)));
        }
        return {};
    }

    static Status invalid(std::string_view what)
    {
        return std::unexpected(decode_failure(fmt::format("invalid ASCII85 data: {}", what)));
    }

    std::array<unsigned char, 5> digits_{};
    std::size_t count_ = 0;
    bool tilde_seen_ = false;
};

// A length byte n: 0-127 copies the next n + 1 bytes, 129-255 repeats the next byte 257 - n times,
// 128 ends the data.
class RunLengthStage final : public ByteDecoder<RunLengthStage> {
public:
    using ByteDecoder::ByteDecoder;

    friend class ByteDecoder<RunLengthStage>;

private:
    Status decode_byte(unsigned char byte)
    {
        if (literal_left_ > 0) {
            out().push(static_cast<char>(byte));
            --literal_left_;
        } else if (repeat_count_ > 0) {
            out().fill(repeat_count_, static_cast<char>(byte));
            repeat_count_ = 0;
        } else if (byte < 128) {
            literal_left_ = std::size_t{byte} + 1;
        } else if (byte > 128) {
            repeat_count_ = 257 - std::size_t{byte};
        } else {
            done_ = true;
        }
        return {};
    }

    std::size_t literal_left_ = 0;
    std::size_t repeat_count_ = 0;
};

}  // namespace

std::unique_ptr<Stage> make_ascii_hex_stage(Stage& next) { return std::make_unique<AsciiHexStage>(next); }
std::unique_ptr<Stage> make_ascii85_stage(Stage& next) { return std::make_unique<Ascii85Stage>(next); }
std::unique_ptr<Stage> make_run_length_stage(Stage& next) { return std::make_unique<RunLengthStage>(next); }

}  // namespace tessik::pdf::filter_stages
