#pragma once

// Arithmetic on sizes and counts taken from files, shared by the reader and the engine. A file
// may hold any number, so a product or sum of its values either fits or is refused (checked) or
// held at the largest value (saturating): it never wraps around to a small, plausible size.

#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>

namespace tessik::checked {

// a × b, or nothing when the product does not fit T.
template <std::integral T>
constexpr std::optional<T> multiply(T a, std::type_identity_t<T> b)
{
    T product{};
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::nullopt;
    }
    return product;
}

// The product of all factors, or nothing as soon as one step does not fit T.
template <std::integral T, std::same_as<T>... More>
constexpr std::optional<T> multiply(T a, T b, T c, More... more)
{
    const std::optional<T> first = multiply(a, b);
    return first ? multiply(*first, c, more...) : std::nullopt;
}

// a + b, or nothing when the sum does not fit T.
template <std::integral T>
constexpr std::optional<T> add(T a, std::type_identity_t<T> b)
{
    T sum{};
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::nullopt;
    }
    return sum;
}

// a - b, or nothing when the difference does not fit T.
template <std::integral T>
constexpr std::optional<T> subtract(T a, std::type_identity_t<T> b)
{
    T difference{};
    if (__builtin_sub_overflow(a, b, &difference)) {
        return std::nullopt;
    }
    return difference;
}

// a + b, or the largest value when the sum does not fit: counts charged against a limit never
// wrap around to small numbers. (The second operand takes the type of the first, so that a
// count can grow by a literal 1.)
template <std::unsigned_integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b)
{
    return add(a, b).value_or(std::numeric_limits<T>::max());
}

// a × b, or the largest value when the product does not fit.
template <std::unsigned_integral T>
constexpr T saturating_multiply(T a, std::type_identity_t<T> b)
{
    return multiply(a, b).value_or(std::numeric_limits<T>::max());
}

}  // namespace tessik::checked
