#pragma once

// The cells of a table row with their spans, read alike by the grid layouts and the intersection check.
#include <tessik/structure/tables.hpp>

#include <cstddef>
#include <vector>

namespace tessik::document_features::table_cells {

// A TH or TD kid of a row with its spans, in the order the cursor layouts place them.
struct SpannedCell {
    TableStructureKid kid;
    TableCellSpans spans;
};

// The TH and TD kids of a row; their spans are read as the layouts come to each cell.
PdfResult<std::vector<TableStructureKid>> cell_kids(const TableReader& reader, const pdf::Dictionary& row);

PdfResult<SpannedCell> with_spans(const TableReader& reader, const TableStructureKid& kid);

// The width of the cursor layouts: the column spans of the first row's cells, each addition
// checked as it is made. The cells come back with their spans.
PdfResult<std::size_t> first_row_columns(const TableReader& reader, const pdf::Dictionary& first_row,
                                         std::size_t row_count, std::vector<SpannedCell>& cells);

}  // namespace tessik::document_features::table_cells
