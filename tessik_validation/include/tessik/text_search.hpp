#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tessik::text_search {

namespace detail {

// Where `text` first occurs at or after `from` and ends by `stop`; npos when nowhere there. memmem
// keeps its pace whatever the bytes hold.
inline std::size_t find_before(std::string_view bytes, std::string_view text, std::size_t from, std::size_t stop)
{
    if (from >= stop || stop - from < text.size()) {
        return std::string_view::npos;
    }
    const void* found = memmem(bytes.data() + from, stop - from, text.data(), text.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
}

// Bytes that memmem searches at once where the first byte of the text comes often.
inline constexpr std::size_t dense_window = 4096;
// Occurrences of the first byte this close to the one before count as coming often...
inline constexpr std::size_t close_distance = 16;
// ...once this many come in a row.
inline constexpr unsigned close_run = 4;

}  // namespace detail

// Where `text` (not empty) first occurs in `bytes` at or after `from`; npos when nowhere. The search
// is led by the first byte of `text` (memchr), the fastest where that byte is rare, as in the
// programs of fonts; where it comes often, a window of the bytes goes to memmem, so that a long run of
// that byte costs no call per byte.
inline std::size_t find(std::string_view bytes, std::string_view text, std::size_t from = 0)
{
    unsigned close = 0;
    while (from < bytes.size() && bytes.size() - from >= text.size()) {
        if (close >= detail::close_run) {
            const std::size_t stop = std::min(bytes.size(), from + detail::dense_window + text.size() - 1);
            const std::size_t found = detail::find_before(bytes, text, from, stop);
            if (found != std::string_view::npos) {
                return found;
            }
            from = stop - text.size() + 1;
            close = 0;
            continue;
        }
        const void* first = std::memchr(bytes.data() + from, text[0], bytes.size() - from - text.size() + 1);
        if (first == nullptr) {
            break;
        }
        const auto position = static_cast<std::size_t>(static_cast<const char*>(first) - bytes.data());
        if (bytes.substr(position, text.size()) == text) {
            return position;
        }
        close = position - from < detail::close_distance ? close + 1 : 0;
        from = position + 1;
    }
    return std::string_view::npos;
}

}  // namespace tessik::text_search
