#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <tessik/pdf/error.hpp>
#include <tessik/pdf/filters.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::pdf::detail {

// Gives the object a reference stands for (null when there is none); other objects unchanged.
using Resolver = std::function<Object(const Object&)>;

// Decodes stream data through the /Filter chain of its dictionary with the matching
// /DecodeParms, producing at most `max_output` bytes.
[[nodiscard]] std::expected<std::string, Error> decode_stream_data(const Dictionary& dictionary, std::string_view data,
                                                                   std::size_t max_output, const Resolver& resolve);
// The same into a buffer the caller reuses (cleared first).
[[nodiscard]] std::expected<void, Error> decode_stream_data(const Dictionary& dictionary, std::string_view data,
                                                            std::size_t max_output, const Resolver& resolve,
                                                            std::string& out, DecodeOptions options = {});
// The first `length` decoded bytes only (decode_filters_prefix), into a buffer the caller reuses.
[[nodiscard]] std::expected<void, Error> decode_stream_prefix_data(const Dictionary& dictionary, std::string_view data,
                                                                   std::size_t length, std::size_t max_output,
                                                                   const Resolver& resolve, std::string& out,
                                                                   DecodeOptions options = {});

}  // namespace tessik::pdf::detail
