#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tessik::pdf {

// The bytes a document is loaded from, read in place, with whatever keeps them alive: either a
// buffer that the loaded document shares ownership of, or bytes lent by a caller who keeps them
// alive and unchanged for as long as the document lives. Lending spares a copy of an input that
// is already in memory, such as an immutable Python bytes object held for one call.
class InputBytes {
public:
    InputBytes() = default;
    // Shares the buffer. Implicit, so that an owned buffer goes wherever input goes.
    InputBytes(std::shared_ptr<const std::string> buffer) noexcept
        : view_(buffer ? std::string_view(*buffer) : std::string_view()), owner_(std::move(buffer))
    {
    }

    // Bytes the caller owns and keeps unchanged while anything loaded from them lives.
    static InputBytes lent(std::string_view bytes) noexcept
    {
        InputBytes input;
        input.view_ = bytes;
        return input;
    }

    // Empty for a null buffer.
    std::string_view view() const noexcept { return view_; }

private:
    std::string_view view_;
    std::shared_ptr<const std::string> owner_;
};

}  // namespace tessik::pdf
