#include "filter_stages.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace tessik::pdf::filter_stages {
namespace {

// LZWDecode: codes of 9 to 12 bits, most significant bit first; 256 clears the table, 257 ends the data,
// new entries start at 258. With EarlyChange 1 the code width grows one code early.
//
// Data that ends without the end code yields what was decoded so far; a code that names no entry yet is
// corrupt data. A full table (4096 entries) stays in use without new entries until the next clear code.
class LzwStage final : public ByteDecoder<LzwStage> {
public:
    LzwStage(int early_change, Stage& next) : ByteDecoder(next), early_change_(static_cast<unsigned>(early_change))
    {
        for (unsigned code = 0; code < first_free_code; ++code) {
            entries_[code] = Entry{no_prefix, static_cast<std::uint16_t>(code < 256 ? 1 : 0),
                                   static_cast<unsigned char>(code), static_cast<unsigned char>(code)};
        }
        reset_table();
    }

    friend class ByteDecoder<LzwStage>;

private:
    Status decode_byte(unsigned char byte)
    {
        bit_buffer_ = (bit_buffer_ << 8) | byte;
        bit_count_ += 8;
        while (bit_count_ >= code_width_ && !done_) {
            bit_count_ -= code_width_;
            const unsigned code = (bit_buffer_ >> bit_count_) & ((1U << code_width_) - 1);
            if (Status status = decode_code(code); !status) {
                return status;
            }
        }
        return {};
    }

    static constexpr unsigned clear_code = 256;
    static constexpr unsigned end_code = 257;
    static constexpr unsigned first_free_code = 258;
    static constexpr unsigned table_size = 4096;
    static constexpr unsigned max_code_width = 12;
    static constexpr std::uint16_t no_prefix = 0xFFFF;

    // An entry is its prefix entry plus one byte; first is the first byte of the whole string.
    struct Entry {
        std::uint16_t prefix;
        std::uint16_t length;
        unsigned char last;
        unsigned char first;
    };

    void reset_table()
    {
        next_code_ = first_free_code;
        code_width_ = 9;
        previous_ = no_prefix;
    }

    Status decode_code(unsigned code)
    {
        if (code == clear_code) {
            reset_table();
            return {};
        }
        if (code == end_code) {
            done_ = true;
            return {};
        }
        if (previous_ == no_prefix) {
            if (code >= first_free_code) {
                return corrupt(code);
            }
            emit(code);
            previous_ = static_cast<std::uint16_t>(code);
            return {};
        }
        if (code > next_code_) {
            return corrupt(code);
        }
        // A code one past the table is the previous string plus its own first byte.
        const unsigned char first = code < next_code_ ? entries_[code].first : entries_[previous_].first;
        add_entry(previous_, first);
        emit(code);
        previous_ = static_cast<std::uint16_t>(code);
        return {};
    }

    void add_entry(std::uint16_t prefix, unsigned char last)
    {
        if (next_code_ >= table_size) {
            return;
        }
        entries_[next_code_] = Entry{prefix, static_cast<std::uint16_t>(entries_[prefix].length + 1), last,
                                     entries_[prefix].first};
        ++next_code_;
        if (next_code_ + early_change_ >= (1U << code_width_) && code_width_ < max_code_width) {
            ++code_width_;
        }
    }

    // Writes the entry's string, walking its prefixes from the end back to the start.
    void emit(unsigned code)
    {
        const std::size_t length = entries_[code].length;
        char* end = out().grow(length) + length;
        for (unsigned at = code; at != no_prefix; at = entries_[at].prefix) {
            *--end = static_cast<char>(entries_[at].last);
        }
    }

    static Status corrupt(unsigned code)
    {
        return std::unexpected(decode_failure(fmt::format("corrupt LZW data: code {} names no entry", code)));
    }

    unsigned early_change_;
    std::array<Entry, table_size> entries_{};
    unsigned next_code_ = first_free_code;
    unsigned code_width_ = 9;
    std::uint16_t previous_ = no_prefix;
    std::uint32_t bit_buffer_ = 0;
    unsigned bit_count_ = 0;
};

static_assert(4096 <= ChunkWriter::slack, "one LZW string must fit the writer's slack");

}  // namespace

std::unique_ptr<Stage> make_lzw_stage(int early_change, Stage& next)
{
    return std::make_unique<LzwStage>(early_change, next);
}

}  // namespace tessik::pdf::filter_stages
