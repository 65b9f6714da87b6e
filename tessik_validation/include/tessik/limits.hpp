#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <cstddef>
#include <cstdint>
#include <limits>

#include <tessik/checked_arithmetic.hpp>

namespace tessik::limits {

// Counts charged against a limit never wrap around to small numbers.
using checked::saturating_add;

// The twelve resource limits of one validation. The engine has no defaults of its own:
// every entry point receives a complete record (the Python interface applies the defaults).
// 0 is a valid, very strict limit; the largest value of a field removes that limit.
struct SafetyLimits {
    std::uint64_t max_input_size;
    std::size_t max_decoded_stream_size;
    std::size_t max_total_decoded_content_size;
    std::size_t max_form_invocations;
    std::size_t max_object_count;
    std::size_t max_reference_depth;
    std::size_t max_xref_revisions;
    std::size_t max_table_span;
    std::size_t max_table_grid_rows;
    std::size_t max_table_grid_columns;
    std::size_t max_table_grid_cells;
    std::size_t max_unicode_cmap_mappings;

    // The system's defaults, as published by the Python interface.
    static constexpr SafetyLimits defaults()
    {
        return SafetyLimits{
            .max_input_size = 268435456,
            .max_decoded_stream_size = 33554432,
            .max_total_decoded_content_size = 268435456,
            .max_form_invocations = 10000,
            .max_object_count = 1000000,
            .max_reference_depth = 256,
            .max_xref_revisions = 1024,
            .max_table_span = 1024,
            .max_table_grid_rows = 1024,
            .max_table_grid_columns = 1024,
            .max_table_grid_cells = 1000000,
            .max_unicode_cmap_mappings = 1000000,
        };
    }

    // Every limit at the largest value of its type. Native recursion keeps its own fixed
    // ceilings even then.
    static constexpr SafetyLimits unlimited()
    {
        constexpr auto most = std::numeric_limits<std::size_t>::max();
        return SafetyLimits{
            .max_input_size = std::numeric_limits<std::uint64_t>::max(),
            .max_decoded_stream_size = most,
            .max_total_decoded_content_size = most,
            .max_form_invocations = most,
            .max_object_count = most,
            .max_reference_depth = most,
            .max_xref_revisions = most,
            .max_table_span = most,
            .max_table_grid_rows = most,
            .max_table_grid_columns = most,
            .max_table_grid_cells = most,
            .max_unicode_cmap_mappings = most,
        };
    }

    bool operator==(const SafetyLimits&) const = default;
};

}  // namespace tessik::limits
