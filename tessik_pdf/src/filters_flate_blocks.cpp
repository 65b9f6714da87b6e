#include "filter_stages.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace tessik::pdf::filter_stages {
namespace {

// The alphabets of RFC 1951, 3.2.5 and 3.2.7.
constexpr std::array<std::uint8_t, 29> length_extra_bits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> distance_extra_bits = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr unsigned end_of_block = 256;
constexpr unsigned first_length_symbol = 257;
// The fixed code gives codes to two more symbols of each alphabet, which stand for nothing.
constexpr unsigned literal_length_symbols = 286;
constexpr unsigned distance_symbols = 30;
constexpr unsigned fixed_literal_length_symbols = 288;
constexpr unsigned fixed_distance_symbols = 32;
constexpr unsigned code_length_symbols = 19;
constexpr unsigned max_code_bits = 15;
constexpr unsigned max_code_length_bits = 7;
// A literal/length code, a distance code and their extra bits.
constexpr unsigned longest_length_and_distance = 15 + 5 + 15 + 13;

// The bits of deflate data, least significant first. After refill() at least 56 bits are at hand,
// more than a literal/length code, a distance code and their extra bits take together. Past the end
// of the data it reads zero bits, and counts them.
class BitReader {
public:
    explicit BitReader(std::string_view data)
        : next_(reinterpret_cast<const unsigned char*>(data.data())), end_(next_ + data.size())
    {
    }

    // False once the bits taken so far run past the end of the data.
    bool refill()
    {
        if (end_ - next_ >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, next_, sizeof word);
            if constexpr (std::endian::native == std::endian::big) {
                word = std::byteswap(word);
            }
            // Bits above the count may hold part of the next byte already: the same bits that the
            // next refill puts there.
            bits_ |= word << count_;
            const unsigned bytes = (63 - count_) / 8;
            next_ += bytes;
            count_ += bytes * 8;
            return true;
        }
        while (count_ < 56) {
            std::uint64_t byte = 0;
            if (next_ < end_) {
                byte = *next_++;
            } else {
                ++padding_;
            }
            bits_ |= byte << count_;
            count_ += 8;
        }
        return !overran();
    }

    bool overran() const { return padding_ * 8 > count_; }

    // Refills when fewer than `count` bits are at hand; false as refill().
    bool ensure(unsigned count) { return count_ >= count || refill(); }

    std::uint64_t bits() const { return bits_; }

    void drop(unsigned count)
    {
        bits_ >>= count;
        count_ -= count;
    }

    // Up to 32 bits, refilling first when fewer are at hand.
    std::uint32_t take(unsigned count)
    {
        if (count_ < count) {
            refill();
        }
        const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
        drop(count);
        return value;
    }

    void skip_to_byte() { drop(count_ % 8); }

    // Skips whole bytes from a byte boundary; false when they run past the end of the data.
    bool skip_bytes(std::size_t count)
    {
        const std::size_t held = count_ / 8;
        if (padding_ > 0) {
            if (held < padding_ || count > held - padding_) {
                return false;
            }
            drop(static_cast<unsigned>(count * 8));
            return true;
        }
        if (count <= held) {
            drop(static_cast<unsigned>(count * 8));
            return true;
        }
        count -= held;
        if (count > static_cast<std::size_t>(end_ - next_)) {
            return false;
        }
        next_ += count;
        bits_ = 0;
        count_ = 0;
        return true;
    }

private:
    const unsigned char* next_;
    const unsigned char* end_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::size_t padding_ = 0;
};

enum class CodeKind : std::uint8_t { Invalid, Literal, Length, EndOfBlock, Distance, CodeLength, Subtable };

// What the next bits of the data stand for: one entry of a decoding table. Value-initialised, an
// invalid code.
struct CodeEntry {
    CodeKind kind;
    // The code's length and the extra bits that follow it, dropped at once.
    std::uint8_t bits;
    // A code length symbol, or where a subtable starts.
    std::uint16_t value;
};

CodeEntry literal_length_entry(unsigned symbol, unsigned length)
{
    const auto bits = static_cast<std::uint8_t>(length);
    if (symbol < end_of_block) {
        return {CodeKind::Literal, bits, 0};
    }
    if (symbol == end_of_block) {
        return {CodeKind::EndOfBlock, bits, 0};
    }
    if (symbol < literal_length_symbols) {
        return {CodeKind::Length, static_cast<std::uint8_t>(bits + length_extra_bits[symbol - first_length_symbol]),
                0};
    }
    return {};
}

CodeEntry distance_entry(unsigned symbol, unsigned length)
{
    if (symbol < distance_symbols) {
        return {CodeKind::Distance, static_cast<std::uint8_t>(length + distance_extra_bits[symbol]), 0};
    }
    return {};
}

CodeEntry code_length_entry(unsigned symbol, unsigned length)
{
    return {CodeKind::CodeLength, static_cast<std::uint8_t>(length), static_cast<std::uint16_t>(symbol)};
}

constexpr std::array<std::uint8_t, 256> reversed_bytes = [] {
    std::array<std::uint8_t, 256> reversed{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            reversed[byte] |= static_cast<std::uint8_t>(((byte >> bit) & 1) << (7 - bit));
        }
    }
    return reversed;
}();

// A code of up to 16 bits, written most significant bit first, as its bits arrive in the data.
unsigned reversed_bits(unsigned code, unsigned length)
{
    return ((unsigned{reversed_bytes[code & 0xFF]} << 8) | reversed_bytes[(code >> 8) & 0xFF]) >> (16 - length);
}

enum class CodeShape : std::uint8_t { Complete, Sparse, Refused };

// How zlib takes a code of these lengths: it refuses an over-subscribed one, and an incomplete one
// other than, where `sparse_allowed`, a single one-bit code or no code at all, whose free codes it
// refuses only where they occur. The share of the code space that each length takes is summed, in
// units of the longest code's share.
template <unsigned MaxCodeBits>
CodeShape code_shape(std::span<const std::uint8_t> lengths, bool sparse_allowed)
{
    constexpr std::uint32_t whole = std::uint32_t{1} << MaxCodeBits;
    constexpr std::array<std::uint32_t, MaxCodeBits + 1> shares = [] {
        std::array<std::uint32_t, MaxCodeBits + 1> shares{};
        for (unsigned length = 1; length <= MaxCodeBits; ++length) {
            shares[length] = whole >> length;
        }
        return shares;
    }();
    std::uint32_t used = 0;
    for (const std::uint8_t length : lengths) {
        used += shares[length];
    }
    if (used == whole) {
        return CodeShape::Complete;
    }
    // Every code takes some space: a one-bit code that takes half of it is the only code.
    const bool sparse = used == 0 || (used == whole / 2 && std::ranges::find(lengths, 1) != lengths.end());
    return used < whole && sparse && sparse_allowed ? CodeShape::Sparse : CodeShape::Refused;
}

// A Huffman code as a table indexed by the next bits of the data: codes up to root_bits_ long fill
// its first part, longer ones go through subtables of one size behind it.
template <unsigned MaxRootBits, unsigned MaxSymbols, unsigned MaxCodeBits = max_code_bits>
class CodeTable {
public:
    // Builds a code that zlib takes (see code_shape); the codes that a sparse code leaves free are
    // invalid.
    void build(std::span<const std::uint8_t> lengths, CodeEntry (*entry_of)(unsigned, unsigned))
    {
        std::array<unsigned, MaxCodeBits + 1> counts{};
        for (const std::uint8_t length : lengths) {
            ++counts[length];
        }
        unsigned longest = MaxCodeBits;
        while (longest > 0 && counts[longest] == 0) {
            --longest;
        }
        root_bits_ = std::clamp(longest, 1U, MaxRootBits);
        sub_bits_ = std::max(longest, root_bits_) - root_bits_;
        std::fill_n(entries_.begin(), std::size_t{1} << root_bits_, CodeEntry{});

        // The symbols in the order of their canonical codes: by length, then by symbol.
        std::array<unsigned, MaxCodeBits + 2> starts{};
        for (unsigned length = 1; length <= MaxCodeBits; ++length) {
            starts[length + 1] = starts[length] + counts[length];
        }
        const unsigned assigned = starts[MaxCodeBits + 1];
        std::array<std::uint16_t, MaxSymbols> sorted;
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != 0) {
                sorted[starts[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
            }
        }
        std::size_t next_subtable = std::size_t{1} << root_bits_;
        unsigned code = 0;
        unsigned length = 0;
        for (unsigned index = 0; index < assigned; ++index) {
            const unsigned symbol = sorted[index];
            code <<= lengths[symbol] - length;
            length = lengths[symbol];
            place(reversed_bits(code, length), length, entry_of(symbol, length), next_subtable);
            ++code;
        }
    }

    CodeEntry lookup(std::uint64_t bits) const
    {
        const CodeEntry entry = entries_[bits & ((std::uint64_t{1} << root_bits_) - 1)];
        if (entry.kind != CodeKind::Subtable) {
            return entry;
        }
        return entries_[entry.value + ((bits >> root_bits_) & ((std::uint64_t{1} << sub_bits_) - 1))];
    }

private:
    // Fills the entries of one code, `index` being its bits in the order they arrive.
    void place(unsigned index, unsigned length, CodeEntry entry, std::size_t& next_subtable)
    {
        if (length <= root_bits_) {
            for (unsigned slot = index; slot < (1U << root_bits_); slot += 1U << length) {
                entries_[slot] = entry;
            }
            return;
        }
        CodeEntry& root = entries_[index & ((1U << root_bits_) - 1)];
        if (root.kind != CodeKind::Subtable) {
            root = {CodeKind::Subtable, 0, static_cast<std::uint16_t>(next_subtable)};
            next_subtable += std::size_t{1} << sub_bits_;
        }
        for (unsigned slot = index >> root_bits_; slot < (1U << sub_bits_); slot += 1U << (length - root_bits_)) {
            entries_[root.value + slot] = entry;
        }
    }

    // A root entry leads to a subtable only for a code longer than the root bits: there are at most
    // as many subtables as symbols. Entries are written before they are read, so the table is left
    // uninitialised: most of it is never touched.
    static constexpr std::size_t max_entries =
        (std::size_t{1} << MaxRootBits) + MaxSymbols * (std::size_t{1} << (MaxCodeBits - MaxRootBits));

    std::array<CodeEntry, max_entries> entries_;
    unsigned root_bits_ = 1;
    unsigned sub_bits_ = 0;
};

// Skips a stored block; false where zlib refuses it.
bool skip_stored_block(BitReader& in)
{
    in.skip_to_byte();
    const std::uint32_t length = in.take(16);
    const std::uint32_t complement = in.take(16);
    return length == (~complement & 0xFFFF) && in.skip_bytes(length);
}

// Walks the codes of a block up to its end-of-block code; false at a code that zlib refuses.
template <typename LiteralLengths, typename Distances>
bool walk_codes(BitReader& reader, const LiteralLengths& literal_lengths, const Distances& distances)
{
    // The reader's state stays in registers for the loop.
    BitReader in = reader;
    for (;;) {
        if (!in.ensure(longest_length_and_distance)) {
            return false;
        }
        const CodeEntry entry = literal_lengths.lookup(in.bits());
        in.drop(entry.bits);
        if (entry.kind == CodeKind::Literal) {
            continue;
        }
        if (entry.kind == CodeKind::Length) {
            const CodeEntry distance = distances.lookup(in.bits());
            in.drop(distance.bits);
            if (distance.kind != CodeKind::Distance) {
                return false;
            }
            continue;
        }
        reader = in;
        return entry.kind == CodeKind::EndOfBlock;
    }
}

}  // namespace

struct DeflateBlockCheck::Tables {
    Tables()
    {
        std::array<std::uint8_t, fixed_literal_length_symbols> literal_length_lengths{};
        std::fill_n(literal_length_lengths.begin(), 144, 8);
        std::fill_n(literal_length_lengths.begin() + 144, 112, 9);
        std::fill_n(literal_length_lengths.begin() + 256, 24, 7);
        std::fill_n(literal_length_lengths.begin() + 280, 8, 8);
        fixed_literal_lengths.build(literal_length_lengths, literal_length_entry);
        std::array<std::uint8_t, fixed_distance_symbols> distance_lengths{};
        distance_lengths.fill(5);
        fixed_distances.build(distance_lengths, distance_entry);
    }

    // Reads the code lengths of a dynamic block into `lengths`: their number, none where zlib refuses
    // them.
    std::optional<unsigned> read_code_lengths(BitReader& in)
    {
        literal_length_count = in.take(5) + first_length_symbol;
        const unsigned distance_count = in.take(5) + 1;
        const unsigned code_length_count = in.take(4) + 4;
        if (literal_length_count > literal_length_symbols || distance_count > distance_symbols) {
            return std::nullopt;
        }
        std::array<std::uint8_t, code_length_symbols> code_length_lengths{};
        for (unsigned index = 0; index < code_length_count; ++index) {
            code_length_lengths[code_length_order[index]] = static_cast<std::uint8_t>(in.take(3));
        }
        if (code_shape<max_code_length_bits>(code_length_lengths, false) != CodeShape::Complete) {
            return std::nullopt;
        }
        code_lengths.build(code_length_lengths, code_length_entry);
        const unsigned total = literal_length_count + distance_count;
        // The reader's state stays in registers for the loop.
        BitReader bits = in;
        for (unsigned have = 0; have < total;) {
            // A code length code and the bits of a repeat.
            if (!bits.ensure(max_code_length_bits + 7)) {
                return std::nullopt;
            }
            // The code is complete: every entry is a code length symbol.
            const CodeEntry entry = code_lengths.lookup(bits.bits());
            bits.drop(entry.bits);
            if (entry.value < 16) {
                lengths[have++] = static_cast<std::uint8_t>(entry.value);
                continue;
            }
            std::uint8_t length = 0;
            unsigned repeat = 0;
            if (entry.value == 16) {
                if (have == 0) {
                    return std::nullopt;
                }
                length = lengths[have - 1];
                repeat = 3 + bits.take(2);
            } else if (entry.value == 17) {
                repeat = 3 + bits.take(3);
            } else {
                repeat = 11 + bits.take(7);
            }
            if (repeat > total - have) {
                return std::nullopt;
            }
            std::fill_n(lengths.begin() + have, repeat, length);
            have += repeat;
        }
        in = bits;
        if (lengths[end_of_block] == 0) {
            return std::nullopt;
        }
        return total;
    }

    // Reads and judges the codes of a dynamic block, building them when its data has to be walked:
    // none where zlib refuses them, else whether the data has to be walked.
    std::optional<bool> dynamic_codes_need_walk(BitReader& in, bool final_block)
    {
        const std::optional<unsigned> total = read_code_lengths(in);
        if (!total) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> all(lengths.data(), *total);
        const std::span<const std::uint8_t> literal_length_lengths = all.first(literal_length_count);
        const std::span<const std::uint8_t> distance_lengths = all.subspan(literal_length_count);
        const CodeShape literal_length_shape = code_shape<max_code_bits>(literal_length_lengths, true);
        const CodeShape distance_shape = code_shape<max_code_bits>(distance_lengths, true);
        if (literal_length_shape == CodeShape::Refused || distance_shape == CodeShape::Refused) {
            return std::nullopt;
        }
        // With complete codes of at most 286 and 30 symbols every code stands for something, so the
        // last block needs no walk: libdeflate has found its distances within the output and its
        // end-of-block code within the data.
        if (final_block && literal_length_shape == CodeShape::Complete && distance_shape == CodeShape::Complete) {
            return false;
        }
        literal_lengths.build(literal_length_lengths, literal_length_entry);
        distances.build(distance_lengths, distance_entry);
        return true;
    }

    // The code lengths of the last dynamic block read.
    std::array<std::uint8_t, literal_length_symbols + distance_symbols> lengths;
    unsigned literal_length_count = 0;
    CodeTable<10, fixed_literal_length_symbols> literal_lengths;
    CodeTable<8, fixed_distance_symbols> distances;
    CodeTable<max_code_length_bits, code_length_symbols, max_code_length_bits> code_lengths;
    CodeTable<9, fixed_literal_length_symbols, 9> fixed_literal_lengths;
    CodeTable<5, fixed_distance_symbols, 5> fixed_distances;
};

DeflateBlockCheck::DeflateBlockCheck() : tables_(new Tables) {}

DeflateBlockCheck::~DeflateBlockCheck() = default;

bool DeflateBlockCheck::zlib_accepts(std::string_view deflate_data)
{
    BitReader in(deflate_data);
    for (;;) {
        if (!in.refill()) {
            return false;
        }
        const bool final_block = in.take(1) != 0;
        const std::uint32_t type = in.take(2);
        if (type == 0) {
            if (!skip_stored_block(in)) {
                return false;
            }
        } else if (type == 1) {
            if (!walk_codes(in, tables_->fixed_literal_lengths, tables_->fixed_distances)) {
                return false;
            }
        } else if (type == 2) {
            const std::optional<bool> need_walk = tables_->dynamic_codes_need_walk(in, final_block);
            if (!need_walk || (*need_walk && !walk_codes(in, tables_->literal_lengths, tables_->distances))) {
                return false;
            }
        } else {
            return false;
        }
        if (final_block) {
            return !in.overran();
        }
    }
}

}  // namespace tessik::pdf::filter_stages
