#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessik::font_embedding {

// A character collection, from a /CIDSystemInfo dictionary or from CMap text.
struct CidSystemInfo {
    std::string registry;
    std::string ordering;
    std::optional<std::int64_t> supplement;

    // The rule of PDF/A-1, this being the CIDFont's and `cmap` the CMap's: registry and ordering
    // equal byte for byte.
    bool matches_pdfa1(const CidSystemInfo& cmap) const;
    // The rule of PDF/A-2 and PDF/A-3: as PDF/A-1, and both supplements present with the
    // CIDFont's at least the CMap's, so the font holds every CID the CMap can give.
    bool matches_pdfa2_or_3(const CidSystemInfo& cmap) const;

    bool operator==(const CidSystemInfo&) const = default;
};

}  // namespace tessik::font_embedding
