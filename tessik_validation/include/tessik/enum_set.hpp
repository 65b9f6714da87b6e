#pragma once

#include <cstdint>
#include <initializer_list>

namespace tessik {

// A small set of enumeration values (each below 32), usable in constant tables.
template <typename Enum>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<Enum> values)
    {
        for (Enum value : values) {
            bits_ |= bit(value);
        }
    }
    constexpr bool contains(Enum value) const { return (bits_ & bit(value)) != 0; }

private:
    static constexpr std::uint32_t bit(Enum value) { return std::uint32_t{1} << static_cast<unsigned>(value); }
    std::uint32_t bits_ = 0;
};

}  // namespace tessik
