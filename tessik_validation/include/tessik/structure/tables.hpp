#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tessik/findings.hpp>
#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/role_map.hpp>
#include <tessik/work_ledger.hpp>

// The analyses of a Table structure element: its rows and cells as the structure tree and the role
// map give them, each cell's /RowSpan and /ColSpan, and three layouts of the cells on a grid that
// answer whether columns or rows span unequally, whether cells overlap, and whether every data
// cell's header cells can be found. The cells are read once and handed to each layout. A table
// beyond the grid limits ends the validation with TableSpanLimit or TableGridLimit; a table that
// cannot be laid out is never an error.
namespace tessik::document_features {

using report::FindingList;
using report::RuleFailure;

// One structure kid of a table part that has a standard type.
struct TableStructureKid {
    pdf::Dictionary dictionary;
    std::string_view standard_type;
    std::optional<PdfObjectId> object_id;  // when /K lists the kid as a reference
};

struct TableCellSpans {
    std::size_t rows = 1;
    std::size_t columns = 1;
};

// What the analyses read of one /A value of cells (the table attributes): cells that share their
// attributes, or one cell met on many rows, read them once for the visit of a table, however many
// attribute dictionaries or header strings they hold.
struct TableCellAttributes {
    std::optional<TableCellSpans> spans;
    bool metadata_read = false;
    std::vector<std::string_view> headers;
    std::optional<std::string_view> scope;
};

// What the analyses of one table visit have read, by the place of the value in the loaded
// document: cell attributes, and kid lists read whole (rows sharing one kid array read it once).
class TableReadCache {
public:
    // The entry of a resolved /A value; added when new.
    TableCellAttributes& attributes_of(const pdf::Object* attributes) { return attributes_[attributes]; }

    // The typed kids of a resolved /K value, when it was read whole before.
    const std::vector<TableStructureKid>* kids_of(const pdf::Object* kids) const;
    void remember_kids(const pdf::Object* kids, std::vector<TableStructureKid> typed);

private:
    std::map<const pdf::Object*, TableCellAttributes> attributes_;
    std::map<const pdf::Object*, std::vector<TableStructureKid>> kids_;
};

// What every table analysis reads: the document, the limits, the walk's standard types, and
// what this visit of the table has read already.
struct TableReader {
    const pdf::Document& document;
    const limits::SafetyLimits& limits;
    RoleMapResolver& types;
    TableReadCache& cache;
};

// One cell placed on the header grid. Texts are views into the loaded document.
struct TableGridCell {
    std::string_view standard_type;  // TH or TD
    std::optional<PdfObjectId> object_id;
    std::size_t row = 0;  // of its top-left slot
    std::size_t column = 0;
    TableCellSpans spans;
    std::optional<std::string_view> id;  // /ID when it is a string, possibly empty
    // The /Headers strings of its table attributes, viewed in the reader's cache.
    std::span<const std::string_view> headers;
    std::optional<std::string_view> scope;  // the first /Scope name of its table attributes
};

// A grid with every slot filled. Each cell is stored once; a slot holds the index of the cell
// covering it, so a cell spanning many slots costs one index per slot.
class TableGrid {
public:
    TableGrid(std::size_t rows, std::size_t columns);

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    // In placement order, which is the row-major order of their top-left slots.
    const std::vector<TableGridCell>& cells() const { return cells_; }
    // The cell covering a slot; nullptr for an empty one.
    const TableGridCell* at(std::size_t row, std::size_t column) const;

    void reserve_cells(std::size_t count);
    // Places a cell on every slot of its region, which the caller has found free.
    void place(TableGridCell cell);
    bool is_free(std::size_t row, std::size_t column) const { return slot(row, column) == empty; }
    bool is_complete() const;

private:
    static constexpr std::size_t empty = static_cast<std::size_t>(-1);
    std::size_t slot(std::size_t row, std::size_t column) const { return slots_[row * columns_ + column]; }

    std::size_t rows_;
    std::size_t columns_;
    std::vector<TableGridCell> cells_;
    std::vector<std::size_t> slots_;
};

// How far the cells of a table reach when each is put at the leftmost position free of the cells
// above: per row, the columns it covers; per column, the rows it covers.
struct TableGridSpans {
    std::vector<std::size_t> row_widths;
    std::vector<std::size_t> column_heights;
};

// A TH or TD kid of a row with its spans.
struct TableCell {
    TableStructureKid kid;
    TableCellSpans spans;
};

// The cells of a table as read once for its layouts: every row (see table_rows) with its TH and TD
// kids in order, and the first-fit layout, made as the cells are read.
struct TableCells {
    std::vector<std::vector<TableCell>> rows;
    TableGridSpans first_fit;
};

// One finding per TD. Rows and cells may name one TD object many times, so the lists are
// compact: a TD met again in a row adds to its finding's count, not another copy of its text.
struct TableHeaderFailures {
    FindingList undetermined;  // TDs without /Headers and no header found by scope
    FindingList undefined;     // TDs naming headers no TH has as /ID
};

// The values an entry lists: the elements of an array, or the value itself. Views into the array,
// or of `value`, which must outlive them. An array of more than max_object_count elements is
// TooManyObjects: a list is checked whole or not at all.
PdfResult<std::span<const pdf::Object>> listed_values(const pdf::Object& value, const limits::SafetyLimits& limits);

// Limits. TableGridLimit with the given dimensions and the three configured maxima.
PdfError table_grid_limit(const limits::SafetyLimits& limits, std::size_t rows, std::size_t columns);
// Fails when rows or columns exceed their maxima or rows x columns overflows or exceeds the cells.
PdfResult<void> ensure_table_grid_dimensions(const limits::SafetyLimits& limits, std::size_t rows,
                                             std::size_t columns);
// columns + additional, checked with rows; an overflow fails with columns the largest size.
PdfResult<std::size_t> checked_table_grid_columns(const limits::SafetyLimits& limits, std::size_t rows,
                                                  std::size_t columns, std::size_t additional);

// The kids of a table part with a standard type, from its /K (see listed_values).
PdfResult<std::vector<TableStructureKid>> table_structure_kids(const TableReader& reader,
                                                               const pdf::Dictionary& part);
// The same kids, of which at most max_table_grid_rows may be kept.
PdfResult<std::vector<TableStructureKid>> direct_structure_kids(const TableReader& reader,
                                                                const pdf::Dictionary& part);
// TR kids, and the TR kids of THead, TBody and TFoot kids in place; at most max_table_grid_rows.
PdfResult<std::vector<TableStructureKid>> table_rows(const TableReader& reader, const pdf::Dictionary& table);

// The /Table attribute dictionaries of a cell's /A, in order.
PdfResult<std::vector<pdf::Dictionary>> table_attribute_dictionaries(const TableReader& reader,
                                                                     const pdf::Dictionary& cell);
// Spans from 1 to 4294967295 count, a later attribute overriding an earlier one; a span above
// max_table_span fails with TableSpanLimit.
PdfResult<TableCellSpans> table_cell_spans(const TableReader& reader, const pdf::Dictionary& cell);

// Reads the rows and cells of a table once. Each cell is placed on the first-fit layout as it is
// read, so that the errors of reading and of that layout come in the order of the cells; both
// "unequal" questions read that layout.
PdfResult<TableCells> read_table_cells(const TableReader& reader, const pdf::Dictionary& table);
bool table_has_unequal_column_row_spans(const TableGridSpans& spans);
bool table_has_unequal_row_column_spans(const TableGridSpans& spans);

// A Caption kid neither first nor last.
PdfResult<bool> table_contains_caption_not_first_or_last(const TableReader& reader, const pdf::Dictionary& table);

// The width of the cursor layouts (of the intersection check and of the header grid): the column
// spans of the first row's cells, each addition checked against every row; 0 without rows.
PdfResult<std::size_t> cursor_layout_columns(const TableCells& cells, const limits::SafetyLimits& limits);

// The two cells of the first overlap in the cursor layout (one finding when they are the same or
// both direct); nothing when the cells fit or reach beyond the grid.
PdfResult<std::vector<RuleFailure>> table_cell_intersection_failures(const TableCells& cells,
                                                                     const limits::SafetyLimits& limits);

// The grid of the header analysis: exactly the table's rows, no overlaps and no holes. It reads
// each placed cell's /ID and header attributes.
PdfResult<std::optional<TableGrid>> table_grid(const TableReader& reader, const TableCells& cells);

bool table_scope_matches(const TableGridCell& cell, std::string_view expected);

// Whether header cells of each cell of one grid can be found by scope: walking up each column it
// covers (Column scopes) or left along each row (Row scopes), TDs before the first TH are passed
// over and a TD after a run of THs ends the walk. Every slot's answer is worked out once, so
// asking for every cell of the grid is linear in its slots.
class ConnectedHeaders {
public:
    explicit ConnectedHeaders(const TableGrid& grid);
    bool connected(const TableGridCell& cell) const;

private:
    std::size_t columns_;
    // Per slot: walking up (left) from it, before any TH, finds a matching header.
    std::vector<bool> up_;
    std::vector<bool> left_;
};

// The undetermined and undefined header findings of a table, laid out on `grid`, whose TH cells do
// not all have /Scope.
TableHeaderFailures table_header_failures(const TableGrid& grid);

// The analyses above that read a table's rows and cells, kept by the resolved /K they read: a
// table reached on many paths, or many tables naming one /K, lay their cells out once. Each
// answer is worked out at its first question, so that the first table asks them, and meets
// their errors, in the order the element rules do. A validation that does repeated work again
// lays a table out at every question.
class TableLayouts {
public:
    struct Layout {
        bool unequal_column_row_spans = false;
        bool unequal_row_column_spans = false;
        std::vector<RuleFailure> intersections;
        TableHeaderFailures headers;
    };

    // The ledger counts the layouts worked out, and says whether to keep them for reuse.
    explicit TableLayouts(work_ledger::WorkLedger& work) : work_(work) {}

    PdfResult<bool> caption_not_first_or_last(const TableReader& reader, const pdf::Dictionary& table);
    // The grid spans, intersections and headers; valid as long as this record.
    PdfResult<const Layout*> layout(const TableReader& reader, const pdf::Dictionary& table);

private:
    struct Known {
        std::optional<bool> caption_not_first_or_last;
        std::optional<Layout> layout;
    };
    PdfResult<Known*> known(const TableReader& reader, const pdf::Dictionary& table);

    work_ledger::WorkLedger& work_;
    std::map<const pdf::Object*, Known> known_;  // by the resolved /K; nullptr for none
    // Layouts made again, not to be reused; kept as long as this record, as known_ is, since the
    // findings of the elements point into them.
    std::list<Known> made_again_;
};

}  // namespace tessik::document_features
