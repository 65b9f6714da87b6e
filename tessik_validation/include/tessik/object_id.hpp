#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tessik::model {

// Identity of an indirect object: the key of findings, failures and per-validation caches.
// Kept in its own header so that every module can name objects without pulling in the
// document model.
struct PdfObjectId {
    std::uint32_t object_number = 0;
    std::uint16_t generation = 0;

    // Ordered by object number, then generation.
    auto operator<=>(const PdfObjectId&) const = default;
};

}  // namespace tessik::model

template <>
struct std::hash<tessik::model::PdfObjectId> {
    std::size_t operator()(const tessik::model::PdfObjectId& id) const noexcept
    {
        // Both fields fit side by side in 48 bits, so distinct ids hash to distinct values
        // before the final mixing.
        const std::uint64_t packed = (std::uint64_t{id.object_number} << 16) | id.generation;
        return std::hash<std::uint64_t>{}(packed);
    }
};

namespace tessik {
using model::PdfObjectId;
}  // namespace tessik
