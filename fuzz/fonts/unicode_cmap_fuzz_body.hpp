#pragma once

// The work of the ToUnicode CMap fuzz target, shared with the test that replays kept inputs. The
// bytes are ToUnicode CMap text, parsed under a small mapping limit and without one. The map
// keeps bfrange entries unexpanded; where the expansion is small, the target also writes every
// mapping out the plain way (each code into one map, in stream order) and aborts when the two
// disagree on the outcome, on a code's value or on the lookups.
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/unicode_cmap.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../fuzz_check.hpp"

namespace tessik::fuzz {

// The plain reading: every mapping written out. `outcome` is none for a malformed CMap, and the
// mapping count past the limit for one that exceeds it.
struct PlainUnicodeCmap {
    std::map<std::string, std::string> mappings;
    bool malformed = false;
    bool over_limit = false;
    bool too_large_to_write_out = false;
};

inline std::string plain_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Adds `offset` to big-endian bytes, keeping their length.
inline std::string plain_plus(std::string bytes, std::uint32_t offset)
{
    for (std::size_t position = bytes.size(); position > 0 && offset != 0; --position) {
        const std::uint32_t sum = static_cast<std::uint8_t>(bytes[position - 1]) + (offset & 0xFF);
        bytes[position - 1] = static_cast<char>(sum & 0xFF);
        offset = (offset >> 8) + (sum >> 8);
    }
    return bytes;
}

// The span of a bfrange: high minus low (same lengths, low <= high), when that fits in the last
// two bytes; 0x10000 otherwise.
inline std::uint64_t plain_span(const std::vector<std::uint8_t>& low, const std::vector<std::uint8_t>& high)
{
    std::string difference(low.size(), '\0');
    int borrow = 0;
    for (std::size_t position = low.size(); position > 0; --position) {
        const int digit = high[position - 1] - low[position - 1] - borrow;
        borrow = digit < 0 ? 1 : 0;
        difference[position - 1] = static_cast<char>(digit & 0xFF);
    }
    std::uint64_t span = 0;
    for (std::size_t position = 0; position < difference.size(); ++position) {
        const auto digit = static_cast<std::uint8_t>(difference[position]);
        if (position + 2 < difference.size() && digit != 0) {
            return 0x10000;
        }
        span = span << 8 | digit;
    }
    return span;
}

inline PlainUnicodeCmap plain_unicode_cmap(std::string_view text, std::size_t limit, std::size_t budget)
{
    PlainUnicodeCmap plain;
    const auto tokens = font_embedding::cmap_tokens(text);
    std::size_t total = 0;
    std::size_t written = 0;
    std::size_t index = 0;
    // Counts one mapping and writes it out; false when the limit or the budget is passed.
    const auto write = [&](std::string code, std::string value) {
        if (++total > limit) {
            plain.over_limit = true;
            return false;
        }
        written += code.size() + value.size();
        if (written > budget) {
            plain.too_large_to_write_out = true;
            return false;
        }
        plain.mappings.insert_or_assign(std::move(code), std::move(value));
        return true;
    };
    const auto malformed = [&] {
        plain.malformed = true;
        return plain;
    };
    while (index + 1 < tokens.size()) {
        const auto count = font_embedding::parse_cmap_integer(tokens[index]);
        const bool chars = tokens[index + 1] == "beginbfchar";
        if (!count || (!chars && tokens[index + 1] != "beginbfrange")) {
            ++index;
            continue;
        }
        index += 2;
        for (std::size_t entry = 0; entry < *count; ++entry) {
            const std::size_t width = chars ? 2 : 3;
            if (index + width > tokens.size()) {
                return malformed();
            }
            const auto low = font_embedding::parse_cmap_bytes(tokens[index]);
            const auto high = chars ? low : font_embedding::parse_cmap_bytes(tokens[index + 1]);
            if (!low || !high || low->size() != high->size() || *high < *low) {
                return malformed();
            }
            const std::uint64_t span = plain_span(*low, *high);
            if (span > 0xFFFF) {
                return malformed();
            }
            index += width;
            if (tokens[index - 1] == "[" && !chars) {
                // One value per code from low; values past high map nothing.
                for (std::uint32_t offset = 0;; ++offset, ++index) {
                    if (index >= tokens.size()) {
                        return malformed();
                    }
                    if (tokens[index] == "]") {
                        ++index;
                        break;
                    }
                    const auto value = font_embedding::parse_cmap_bytes(tokens[index]);
                    if (!value) {
                        return malformed();
                    }
                    if (offset <= span && !write(plain_plus(plain_text(*low), offset), plain_text(*value))) {
                        return plain;
                    }
                }
                continue;
            }
            const auto value = font_embedding::parse_cmap_bytes(tokens[index - 1]);
            if (!value) {
                return malformed();
            }
            if (total + span + 1 > limit) {
                plain.over_limit = true;
                return plain;
            }
            for (std::uint32_t offset = 0; offset <= span; ++offset) {
                if (!write(plain_plus(plain_text(*low), offset), plain_plus(plain_text(*value), offset))) {
                    return plain;
                }
            }
        }
    }
    return plain;
}

inline bool plain_reserved(std::string_view value)
{
    for (std::size_t position = 0; position + 1 < value.size(); position += 2) {
        const unsigned unit = static_cast<std::uint8_t>(value[position]) << 8 | static_cast<std::uint8_t>(value[position + 1]);
        if (unit == 0x0000 || unit == 0xFEFF || unit == 0xFFFE) {
            return true;
        }
    }
    return false;
}

inline bool plain_private_use(std::string_view value)
{
    bool found = false;
    for (std::size_t position = 0; position + 1 < value.size(); position += 2) {
        char32_t unit = static_cast<std::uint8_t>(value[position]) << 8 | static_cast<std::uint8_t>(value[position + 1]);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            position += 2;
            if (position + 1 >= value.size()) {
                return false;
            }
            const char32_t low = static_cast<std::uint8_t>(value[position]) << 8 | static_cast<std::uint8_t>(value[position + 1]);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        found = found || (unit >= 0xE000 && unit <= 0xF8FF) || (unit >= 0xF0000 && unit <= 0xFFFFD) ||
                (unit >= 0x100000 && unit <= 0x10FFFD);
    }
    return found;
}

inline void compare_with_plain_reading(std::string_view text, std::size_t limit)
{
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    limits.max_unicode_cmap_mappings = limit;
    const auto parsed = font_embedding::UnicodeCmap::parse(text, limits);
    const auto plain = plain_unicode_cmap(text, limit, std::size_t{1} << 22);
    if (plain.too_large_to_write_out) {
        return;
    }
    if (plain.over_limit) {
        require(!parsed, "the mapping limit is reported");
        return;
    }
    require(parsed.has_value(), "no error under the limit");
    bool valid = !plain.malformed && !plain.mappings.empty();
    bool reserved = false;
    for (const auto& [code, value] : plain.mappings) {
        valid = valid && font_embedding::valid_unicode_bytes(value);
        reserved = reserved || plain_reserved(value);
    }
    require(parsed->has_value() == valid, "a map exactly when every value written out is valid");
    if (!valid) {
        return;
    }
    const auto& cmap = **parsed;
    require(cmap.has_reserved_values() == reserved, "reserved values as written out");
    for (const auto& [code, value] : plain.mappings) {
        require(cmap.value(code) == value, "each code's value as written out");
        require(cmap.maps_usable(code), "a valid value is usable");
        require(cmap.maps_pua(code) == plain_private_use(value), "private use as written out");
        // Neighbouring codes of other lengths and values.
        for (const std::string& other : {code + '\0', code.substr(0, code.size() - 1), plain_plus(code, 1)}) {
            const auto found = plain.mappings.find(other);
            require(cmap.value(other) == (found == plain.mappings.end() ? std::nullopt : std::optional(found->second)),
                    "an unmapped code has no value");
        }
    }
}

inline void parse_unicode_cmap(std::string_view text)
{
    compare_with_plain_reading(text, 4096);
    // Without a limit (but no plain comparison for large expansions), only termination matters.
    const auto unlimited = font_embedding::UnicodeCmap::parse(text, limits::SafetyLimits::unlimited());
    require(unlimited.has_value(), "no limit, no error");
    if (*unlimited) {
        for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
            (void)(*unlimited)->maps_usable(text.substr(0, length));
            (void)(*unlimited)->maps_pua(text.substr(text.size() - length));
        }
    }
}

}  // namespace tessik::fuzz
