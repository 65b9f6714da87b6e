#pragma once

// The work of the CMap fuzz target, shared with the test that replays kept inputs. The first byte
// says how many bytes at the end are shown text; the bytes between are CMap text. The text is
// parsed with its bases, probed, and the shown bytes are decoded; the target aborts when the
// decoder's index disagrees with a first-match search through the CMap's lists, or when the codes
// do not put the shown bytes back together.
#include <tessik/fonts/cmap.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tessik::fuzz {

inline std::optional<std::uint16_t> linear_cmap_cid(const font_embedding::ParsedCmap& cmap,
                                                    font_embedding::CmapCode code)
{
    if (const auto found = cmap.chars.find(code); found != cmap.chars.end()) {
        return found->second;
    }
    for (const auto& range : cmap.ranges) {
        if (range.bytes == code.first && range.start <= code.second && code.second <= range.end) {
            return static_cast<std::uint16_t>(range.first_cid + (code.second - range.start));
        }
    }
    if (const auto found = cmap.notdef_chars.find(code); found != cmap.notdef_chars.end()) {
        return found->second;
    }
    for (const auto& range : cmap.notdef_ranges) {
        if (range.bytes == code.first && range.start <= code.second && code.second <= range.end) {
            return range.cid;
        }
    }
    return std::nullopt;
}

inline void parse_and_decode_cmap(std::string_view data)
{
    if (data.empty()) {
        return;
    }
    const auto shown_size = std::min<std::size_t>(static_cast<unsigned char>(data[0]), data.size() - 1);
    const auto text = data.substr(1, data.size() - 1 - shown_size);
    const auto shown = data.substr(data.size() - shown_size);

    (void)font_embedding::cmap_content_wmode(text);
    (void)font_embedding::cmap_maximal_cid(text);
    (void)font_embedding::cmap_bytes_system_info(text);
    for (const auto token : font_embedding::cmap_tokens(text)) {
        (void)font_embedding::parse_cmap_bytes(token);
    }

    font_embedding::PredefinedCmapCache cache;
    const auto parsed = font_embedding::parse_cmap_with_predefined_bases(text, &cache);
    if (!parsed) {
        return;
    }
    const font_embedding::CmapLookup lookup(*parsed);
    const auto codes = lookup.codes(shown);
    const auto cids = lookup.decode(shown);
    if (!codes) {
        if (cids) {
            std::abort();
        }
        return;
    }
    std::string joined;
    bool every_code_mapped = true;
    for (const auto code : *codes) {
        joined += code;
        std::uint32_t value = 0;
        for (const char byte : code) {
            value = value << 8 | static_cast<unsigned char>(byte);
        }
        const font_embedding::CmapCode key{code.size(), value};
        const auto indexed = lookup.cid(key);
        if (indexed != linear_cmap_cid(*parsed, key)) {
            std::abort();
        }
        every_code_mapped = every_code_mapped && indexed.has_value();
    }
    if (joined != shown || cids.has_value() != every_code_mapped || (cids && cids->size() != codes->size())) {
        std::abort();
    }
}

}  // namespace tessik::fuzz
