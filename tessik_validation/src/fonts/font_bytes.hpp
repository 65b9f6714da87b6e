#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Bounds-checked big-endian reads shared by the font program readers: a read that would pass the
// end of the bytes (or whose position overflows) gives no value instead of touching memory.
namespace tessik::font_embedding::detail {

using FontBytes = std::span<const std::uint8_t>;

// An unsigned big-endian integer of 1 to 4 bytes at `offset`.
inline std::optional<std::uint32_t> read_big_endian(FontBytes bytes, std::size_t offset, std::size_t width)
{
    if (offset > bytes.size() || bytes.size() - offset < width) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | bytes[offset + index];
    }
    return value;
}

inline std::optional<std::uint8_t> read_u8(FontBytes bytes, std::size_t offset)
{
    if (offset >= bytes.size()) {
        return std::nullopt;
    }
    return bytes[offset];
}

inline std::optional<std::uint16_t> read_u16(FontBytes bytes, std::size_t offset)
{
    const auto value = read_big_endian(bytes, offset, 2);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

inline std::optional<std::int16_t> read_i16(FontBytes bytes, std::size_t offset)
{
    const auto value = read_u16(bytes, offset);
    return value ? std::optional<std::int16_t>(static_cast<std::int16_t>(*value)) : std::nullopt;
}

inline std::optional<std::uint32_t> read_u32(FontBytes bytes, std::size_t offset)
{
    return read_big_endian(bytes, offset, 4);
}

// Big-endian reads at an offset the caller has already checked against the bytes, for the
// searches that check a whole array once and then read it many times.
inline std::uint16_t u16_within(FontBytes bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

inline std::uint32_t u32_within(FontBytes bytes, std::size_t offset)
{
    return std::uint32_t{u16_within(bytes, offset)} << 16 | u16_within(bytes, offset + 2);
}

// The bytes from `offset` for `length` bytes, when all of them lie within `bytes`.
inline std::optional<FontBytes> sub_bytes(FontBytes bytes, std::size_t offset, std::size_t length)
{
    if (offset > bytes.size() || bytes.size() - offset < length) {
        return std::nullopt;
    }
    return bytes.subspan(offset, length);
}

}  // namespace tessik::font_embedding::detail
