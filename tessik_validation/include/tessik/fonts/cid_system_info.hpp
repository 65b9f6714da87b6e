#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessik::font_embedding {

// The character collection a CIDFont or a CMap declares.
struct CidSystemInfo {
    std::string registry;
    std::string ordering;
    std::optional<std::int64_t> supplement;

    bool operator==(const CidSystemInfo&) const = default;
};

}  // namespace tessik::font_embedding
