#include "stream_decode.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/pdf/filters.hpp>

namespace tessik::pdf::detail {
namespace {

int parameter(const std::optional<Dictionary>& parameters, std::string_view key, int fallback, const Resolver& resolve)
{
    const Object* value = parameters ? parameters->find(key) : nullptr;
    const std::optional<std::int64_t> integer = value ? resolve(*value).as_integer() : std::nullopt;
    if (!integer) {
        return fallback;
    }
    // Out-of-range values stay out of range for the filter to refuse.
    return static_cast<int>(std::clamp<std::int64_t>(*integer, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

FilterParams filter_params(const Object& parameters_object, const Resolver& resolve)
{
    const std::optional<Dictionary> parameters = resolve(parameters_object).as_dictionary();
    const FilterParams defaults;
    return FilterParams{
        .predictor = parameter(parameters, "Predictor", defaults.predictor, resolve),
        .colors = parameter(parameters, "Colors", defaults.colors, resolve),
        .bits_per_component = parameter(parameters, "BitsPerComponent", defaults.bits_per_component, resolve),
        .columns = parameter(parameters, "Columns", defaults.columns, resolve),
        .early_change = parameter(parameters, "EarlyChange", defaults.early_change, resolve),
    };
}

// The decoding steps the dictionary names: its /Filter chain with the matching /DecodeParms.
std::expected<std::vector<FilterStep>, Error> filter_steps(const Dictionary& dictionary, const Resolver& resolve)
{
    std::vector<FilterStep> steps;
    const Object* filter = dictionary.find("Filter");
    const Object* parameters = dictionary.find("DecodeParms");
    const Object filter_value = filter ? resolve(*filter) : Object();
    const Object parameters_value = parameters ? resolve(*parameters) : Object();
    const std::optional<Array> parameter_list = parameters_value.as_array();
    if (const auto name = filter_value.as_name()) {
        // A single filter takes the parameters dictionary, or the first of an array of them.
        const Object own = parameter_list ? (parameter_list->empty() ? Object() : parameter_list->front()) : parameters_value;
        steps.push_back(FilterStep{*name, filter_params(own, resolve)});
    } else if (const auto names = filter_value.as_array()) {
        for (std::size_t index = 0; index < names->size(); ++index) {
            const auto name = resolve((*names)[index]).as_name();
            if (!name) {
                return std::unexpected(Error{ErrorKind::DecodeFailure, "a /Filter entry is not a name"});
            }
            // Parameters pair up with filters by position; a lone dictionary belongs to the first.
            Object own;
            if (parameter_list) {
                own = index < parameter_list->size() ? (*parameter_list)[index] : Object();
            } else if (index == 0) {
                own = parameters_value;
            }
            steps.push_back(FilterStep{*name, filter_params(own, resolve)});
        }
    } else if (!filter_value.is_null()) {
        return std::unexpected(Error{ErrorKind::DecodeFailure, "/Filter is neither a name nor an array"});
    }
    return steps;
}

// An entry that states a size in bytes: a non-negative integer, else nothing.
std::optional<std::size_t> stated_bytes(const Dictionary& dictionary, std::string_view key, const Resolver& resolve)
{
    const Object* value = dictionary.find(key);
    const std::optional<std::int64_t> integer = value ? resolve(*value).as_integer() : std::nullopt;
    if (!integer || *integer < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*integer);
}

// The decoded size the dictionary states, or 0 when it states none: /DL, else the lengths of a font
// program's parts (/Length1 alone for a TrueType program; for a Type 1 program the clear-text part,
// and /Length2 and /Length3 the encrypted part and the trailer).
std::size_t stated_decoded_size(const Dictionary& dictionary, const Resolver& resolve)
{
    if (const std::optional<std::size_t> decoded = stated_bytes(dictionary, "DL", resolve)) {
        return *decoded;
    }
    const std::optional<std::size_t> first = stated_bytes(dictionary, "Length1", resolve);
    if (!first) {
        return 0;
    }
    const std::size_t second = stated_bytes(dictionary, "Length2", resolve).value_or(0);
    const std::size_t third = stated_bytes(dictionary, "Length3", resolve).value_or(0);
    return checked::saturating_add(checked::saturating_add(*first, second), third);
}

}  // namespace

std::expected<std::string, Error> decode_stream_data(const Dictionary& dictionary, std::string_view data,
                                                     std::size_t max_output, const Resolver& resolve)
{
    std::string out;
    auto decoded = decode_stream_data(dictionary, data, max_output, resolve, out);
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    return out;
}

std::expected<void, Error> decode_stream_data(const Dictionary& dictionary, std::string_view data, std::size_t max_output,
                                              const Resolver& resolve, std::string& out, DecodeOptions options)
{
    const auto steps = filter_steps(dictionary, resolve);
    if (!steps) {
        out.clear();
        return std::unexpected(steps.error());
    }
    options.stated_size = stated_decoded_size(dictionary, resolve);
    return decode_filters(*steps, data, max_output, out, options);
}

std::expected<void, Error> decode_stream_prefix_data(const Dictionary& dictionary, std::string_view data,
                                                     std::size_t length, std::size_t max_output,
                                                     const Resolver& resolve, std::string& out,
                                                     DecodeOptions options)
{
    const auto steps = filter_steps(dictionary, resolve);
    if (!steps) {
        out.clear();
        return std::unexpected(steps.error());
    }
    return decode_filters_prefix(*steps, data, length, max_output, out, options);
}

}  // namespace tessik::pdf::detail
