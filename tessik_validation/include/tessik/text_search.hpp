#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tessik::text_search {

// Where `text` (not empty) first occurs in `bytes` at or after `from`; npos when nowhere. memmem
// keeps its pace whatever the bytes hold, where a search led by the first byte of `text` (as
// string_view::find makes) slows to a call per byte over a long run of that byte.
inline std::size_t find(std::string_view bytes, std::string_view text, std::size_t from = 0)
{
    if (from >= bytes.size() || bytes.size() - from < text.size()) {
        return std::string_view::npos;
    }
    const void* found = memmem(bytes.data() + from, bytes.size() - from, text.data(), text.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
}

}  // namespace tessik::text_search
