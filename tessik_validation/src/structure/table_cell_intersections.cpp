/*
 * Looks for table cells whose spans cover the same grid slot and turns the first such overlap into
 * findings. The width comes from the first row through cursor_layout_columns, and the height grows
 * to hold row spans that run past the last row. Cells are then laid out row by row with a moving
 * cursor, marking the slots they cover. The walk ends at the first overlap, or without findings at
 * the first cell that does not fit the width.
 */
#include <tessik/structure/tables.hpp>

#include <tessik/checked_arithmetic.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace tessik::document_features {

namespace {

RuleFailure intersection_finding(std::optional<PdfObjectId> id)
{
    return RuleFailure{id, "a table cell has an intersection with another table cell"};
}

// One finding per distinct identifier of the two overlapping cells, the absent one first.
std::vector<RuleFailure> intersection_findings(std::optional<PdfObjectId> cell, std::optional<PdfObjectId> occupant)
{
    // An empty optional sorts before one with a value, and equal identifiers collapse into one, so
    // two cells without identifiers give one finding, not two.
    std::set<std::optional<PdfObjectId>> ids{cell, occupant};
    std::vector<RuleFailure> findings;
    for (const auto& id : ids) {
        findings.push_back(intersection_finding(id));
    }
    return findings;
}

}  // namespace

PdfResult<std::vector<RuleFailure>> table_cell_intersection_failures(const TableCells& table_cells,
                                                                     const limits::SafetyLimits& limits)
{
    const std::vector<std::vector<TableCell>>& cells = table_cells.rows;
    if (cells.empty()) {
        return std::vector<RuleFailure>{};
    }
    const auto columns = cursor_layout_columns(table_cells, limits);
    if (!columns) {
        return std::unexpected(columns.error());
    }
    if (*columns == 0) {
        return std::vector<RuleFailure>{};
    }
    if (auto checked = ensure_table_grid_dimensions(limits, cells.size(), *columns); !checked) {
        return std::unexpected(checked.error());
    }

    // Row spans may reach below the last row: the grid grows to hold them.
    std::size_t total_rows = cells.size();
    for (std::size_t row = 0; row < cells.size(); ++row) {
        for (const TableCell& cell : cells[row]) {
            // The span counts from the cell's own row: a cell in row 1 spanning 3 rows ends at row
            // 4, so a table of 2 rows gets a grid of 4. The sum is checked for overflow and
            // against the limits before any slot is allocated.
            const std::optional<std::size_t> rows_to = checked::add(row, cell.spans.rows);
            if (!rows_to) {
                return std::unexpected(table_grid_limit(limits, total_rows, *columns));
            }
            const std::size_t row_end = *rows_to;
            if (auto checked = ensure_table_grid_dimensions(limits, row_end, *columns); !checked) {
                return std::unexpected(checked.error());
            }
            total_rows = std::max(total_rows, row_end);
        }
    }
    if (auto checked = ensure_table_grid_dimensions(limits, total_rows, *columns); !checked) {
        return std::unexpected(checked.error());
    }

    // Each slot holds the index of the cell covering it.
    constexpr std::size_t empty = static_cast<std::size_t>(-1);
    std::vector<std::size_t> slots(total_rows * *columns, empty);
    std::vector<std::optional<PdfObjectId>> placed_ids;
    const auto slot = [&](std::size_t row, std::size_t column) -> std::size_t& {
        return slots[row * *columns + column];
    };
    for (std::size_t row = 0; row < cells.size(); ++row) {
        std::size_t cursor = 0;
        for (const TableCell& cell : cells[row]) {
            // Slots held from above are skipped, so the cell starts at a free one. An overlap can
            // still follow further right: with column 1 held from above, a cell two columns wide
            // starting at column 0 runs into it.
            while (cursor < *columns && slot(row, cursor) != empty) {
                ++cursor;
            }
            if (cell.spans.rows > total_rows - row || cursor >= *columns ||
                cell.spans.columns > *columns - cursor) {
                return std::vector<RuleFailure>{};
            }
            const std::size_t row_end = row + cell.spans.rows;
            const std::size_t column_end = cursor + cell.spans.columns;
            for (std::size_t covered_row = row; covered_row < row_end; ++covered_row) {
                for (std::size_t covered = cursor; covered < column_end; ++covered) {
                    if (slot(covered_row, covered) != empty) {
                        return intersection_findings(cell.kid.object_id, placed_ids[slot(covered_row, covered)]);
                    }
                }
            }
            for (std::size_t covered_row = row; covered_row < row_end; ++covered_row) {
                // The index written is the one the push_back below gives this cell, so the filling
                // must come first.
                std::fill_n(&slot(covered_row, cursor), cell.spans.columns, placed_ids.size());
            }
            placed_ids.push_back(cell.kid.object_id);
            cursor = column_end;
        }
    }
    return std::vector<RuleFailure>{};
}

}  // namespace tessik::document_features
