/*
 * Reads the rows, cells, spans and header attributes of a table and lays its cells out in two
 * ways. read_table_cells gathers the cells and runs the first-fit layout over them, whose column
 * heights and row widths feed the two unequal-span tests. table_grid takes those cells afterwards,
 * places them with a cursor in a grid as wide as the first row, and reads header metadata for the
 * cells it places. Kid lists, spans and header metadata are kept in the reader's cache, keyed by
 * the resolved object, so cells that share an object can share the result.
 */
#include <tessik/structure/tables.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/intake/object_resolution.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <queue>
#include <string>
#include <utility>

namespace tessik::document_features {
namespace {

constexpr std::size_t largest_size = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t largest_span = 4294967295;

bool is_cell(std::string_view type) { return type == "TH" || type == "TD"; }
bool is_table_section(std::string_view type) { return type == "THead" || type == "TBody" || type == "TFoot"; }

// Tables hold a million direct cells at most: a direct value is its own end without a chain to follow.
PdfResult<const pdf::Object*> resolved(const TableReader& reader, const pdf::Object& value)
{
    if (!value.is_reference()) {
        return &value;
    }
    return object_resolution::resolve_optional(reader.document, value, reader.limits.max_reference_depth);
}

}  // namespace

// Treats a value that is not an array as a list of one. The span only points at the value or at
// the array's elements, so the object must outlive it.
PdfResult<std::span<const pdf::Object>> listed_values(const pdf::Object& value, const limits::SafetyLimits& limits)
{
    const auto array = value.as_array();
    if (!array) {
        return std::span<const pdf::Object>(&value, 1);
    }
    if (array->size() > limits.max_object_count) {
        return std::unexpected(PdfError(error::TooManyObjects{array->size(), limits.max_object_count}));
    }
    return *array;
}

namespace {

// Appends unless the array already holds max_table_grid_rows items: every growing list of rows or
// kids stays within the grid limits.
template <typename Item>
PdfResult<void> push_table_grid_item(const limits::SafetyLimits& limits, std::vector<Item>& items, Item item)
{
    if (items.size() >= limits.max_table_grid_rows) {
        return std::unexpected(table_grid_limit(limits, items.size() + 1, 1));
    }
    items.push_back(std::move(item));
    return {};
}

// The kids of /K with a standard type. With `capped`, more kept kids than max_table_grid_rows
// fail as soon as one too many is met; a list read whole is remembered for the visit.
PdfResult<std::vector<TableStructureKid>> typed_kids(const TableReader& reader, const pdf::Dictionary& part,
                                                     bool capped)
{
    std::vector<TableStructureKid> kids;
    const pdf::Object* entry = part.find("K");
    if (entry == nullptr) {
        return kids;
    }
    const auto value = resolved(reader, *entry);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return kids;
    }
    // The key is the resolved /K object, so parts that share one indirect list share the result.
    // The kept list may come from an uncapped read, so the cap is tested again before it is
    // returned.
    if (const std::vector<TableStructureKid>* known = reader.cache.kids_of(*value)) {
        if (capped && known->size() > reader.limits.max_table_grid_rows) {
            return std::unexpected(table_grid_limit(reader.limits, reader.limits.max_table_grid_rows + 1, 1));
        }
        return *known;
    }
    // The kids of one part nearly always share one type: the last answer is kept at hand.
    std::string_view last_name;
    std::optional<std::string_view> last_standard;
    const auto listed = listed_values(**value, reader.limits);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    for (const pdf::Object& kid : *listed) {
        const auto reference = kid.as_reference();
        const auto element = resolved(reader, kid);
        if (!element) {
            return std::unexpected(element.error());
        }
        const auto dictionary = *element == nullptr ? std::nullopt : (*element)->as_dictionary();
        const pdf::Object* type = dictionary ? dictionary->find("S") : nullptr;
        const auto name = type == nullptr ? std::nullopt : type->as_name();
        // A null data pointer means that no name has been looked up yet; without that test an
        // empty first name would equal the empty last_name and miss its lookup.
        if (name && (last_name.data() == nullptr || *name != last_name)) {
            last_name = *name;
            last_standard = reader.types.standard_type(*name);
        }
        const auto standard = name ? last_standard : std::nullopt;
        if (!standard) {
            continue;
        }
        // A kid written directly into the list has no object identifier of its own, so the field
        // stays empty.
        const auto id = reference ? std::optional(object_resolution::object_id_of(*reference)) : std::nullopt;
        TableStructureKid typed{*dictionary, *standard, id};
        if (!capped) {
            kids.push_back(typed);
        } else if (auto pushed = push_table_grid_item(reader.limits, kids, typed); !pushed) {
            return std::unexpected(pushed.error());
        }
    }
    // Reached only when the whole list was read: a failure on the way returns earlier, so no
    // partial list is remembered.
    reader.cache.remember_kids(*value, kids);
    return kids;
}

// The cell's /A resolved; nullptr when it is absent or does not resolve.
PdfResult<const pdf::Object*> resolved_attributes(const TableReader& reader, const pdf::Dictionary& cell)
{
    const pdf::Object* entry = cell.find("A");
    if (entry == nullptr) {
        return nullptr;
    }
    return resolved(reader, *entry);
}

// The dictionaries among an attribute object or an array of them whose owner /O is Table.
PdfResult<std::vector<pdf::Dictionary>> attribute_dictionaries_of(const TableReader& reader,
                                                                  const pdf::Object& value)
{
    // The order of the array is kept, and callers depend on it: the last valid span wins, but the
    // first scope found wins.
    std::vector<pdf::Dictionary> attributes;
    const auto listed = listed_values(value, reader.limits);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    for (const pdf::Object& item : *listed) {
        const auto object = resolved(reader, item);
        if (!object) {
            return std::unexpected(object.error());
        }
        const auto dictionary = *object == nullptr ? std::nullopt : (*object)->as_dictionary();
        if (!dictionary) {
            continue;
        }
        const auto owner =
            object_resolution::resolved_name(reader.document, *dictionary, "O", reader.limits.max_reference_depth);
        if (!owner) {
            return std::unexpected(owner.error());
        }
        if (*owner == "Table") {
            attributes.push_back(*dictionary);
        }
    }
    return attributes;
}

// A positive span as the file gives it; a span beyond the limit ends the validation.
PdfResult<void> read_span(const TableReader& reader, const pdf::Dictionary& attributes, std::string_view key,
                          std::size_t& span)
{
    const auto value =
        object_resolution::resolved_integer(reader.document, attributes, key, reader.limits.max_reference_depth);
    if (!value) {
        return std::unexpected(value.error());
    }
    // A missing, zero or negative value, or one above largest_span, leaves `span` as it was, so an
    // earlier or default value stays. The range test has to come before the cast to an unsigned
    // type, where -1 would turn into a huge number.
    if (!*value || **value < 1 || **value > largest_span) {
        return {};
    }
    const auto read = static_cast<std::size_t>(**value);
    if (read > reader.limits.max_table_span) {
        return std::unexpected(error::TableSpanLimit{read, reader.limits.max_table_span});
    }
    span = read;
    return {};
}

}  // namespace

namespace {

// The first-fit layout of table_grid_spans for one table. Columns are tested for a cell of the
// current row by their heights; a union-find over the columns blocked in this row skips whole
// runs of them, so each cell costs about the free columns it passes, not every position tried.
class FirstFitLayout {
public:
    explicit FirstFitLayout(const limits::SafetyLimits& limits) : limits_(limits) {}

    void start_row(std::size_t row)
    {
        // Rows must be started in rising order, and before any of their cells is placed: entries
        // popped from reaching_ do not come back.
        row_ = row;
        // A new stamp makes the skips recorded for the previous row stale all at once, with no
        // need to clear them.
        ++row_stamp_;
        // Cells ending at or above this row no longer reach it; those left give the starting width.
        while (!reaching_.empty() && reaching_.top().second <= row) {
            reaching_.pop();
        }
        // The top is the widest entry: a cell covering columns 0 to 2 and rows 0 to 2 is stored as
        // (3, 3), so row 1 starts with width 3.
        width_ = reaching_.empty() ? 0 : reaching_.top().first;
    }

    // Places one cell at the leftmost position c whose columns c .. c + span - 1 all lie above
    // this row, as trying c = 0, 1, 2, ... in turn would, including the size checks made at every
    // position tried and the error of the first one that fails.
    PdfResult<void> place(const TableCellSpans& spans)
    {
        const std::optional<std::size_t> rows_to = checked::add(row_, spans.rows);
        if (!rows_to) {
            return std::unexpected(table_grid_limit(limits_, row_, 0));
        }
        const std::size_t row_end = *rows_to;
        const std::size_t column = leftmost_fit(spans.columns);
        if (auto checked = check_positions_up_to(column, spans.columns, row_end); !checked) {
            return checked;
        }
        const std::size_t column_end = column + spans.columns;
        // The heights grow only after the size check has passed, which keeps their number within
        // max_table_grid_columns.
        if (heights_.size() < column_end) {
            heights_.resize(column_end, 0);
        }
        // A cell two rows high in row 0 sets height 2 in its column; in row 1 that column is
        // blocked because 2 > 1, and in row 2 it is free again.
        for (std::size_t covered = column; covered < column_end; ++covered) {
            heights_[covered] = std::max(heights_[covered], row_end);
        }
        width_ = std::max(width_, column_end);
        // Only a cell reaching below this row can give a later row its starting width.
        if (row_end > row_ + 1) {
            reaching_.emplace(column_end, row_end);
        }
        return {};
    }

    std::size_t row_width() const { return width_; }
    std::vector<std::size_t> take_heights() { return std::move(heights_); }

private:
    // Columns past the end of heights_ have not been covered by a cell and count as free.
    bool blocked(std::size_t column) const { return column < heights_.size() && heights_[column] > row_; }

    // The first column at or after `column` free in this row.
    std::size_t next_free(std::size_t column)
    {
        std::size_t found = column;
        while (blocked(found)) {
            found = skip_target(found);
        }
        // Every blocked column passed now points past the whole run.
        while (column != found && blocked(column)) {
            // With columns 0 to 3 blocked, the first search goes 0, 1, 2, 3, 4 and then points 0
            // to 3 at 4, so the next search from 0 takes one step. The old target must be saved
            // before it is overwritten, or the walk would lose the rest of the chain.
            const std::size_t next = skip_target(column);
            skip_[column] = found;
            column = next;
        }
        return found;
    }

    // Where a blocked column's recorded skip leads; the column after it when none is recorded yet
    // for this row.
    std::size_t skip_target(std::size_t column)
    {
        // Both arrays follow the length of heights_, which may have grown since the last call.
        // Callers pass blocked columns only, so the index is below that length. New stamps are 0,
        // which matches no started row, as start_row raises row_stamp_ to 1 first.
        if (skip_.size() < heights_.size()) {
            skip_.resize(heights_.size(), 0);
            stamps_.resize(heights_.size(), 0);
        }
        if (stamps_[column] != row_stamp_) {
            stamps_[column] = row_stamp_;
            skip_[column] = column + 1;
        }
        return skip_[column];
    }

    std::size_t leftmost_fit(std::size_t span)
    {
        // Slides a window of `span` columns to the right until it holds no blocked column. With
        // span 2 and only column 1 blocked, the window at 0 hits column 1, next_free gives 2, and
        // columns 2 and 3 are free.
        std::size_t column = next_free(0);
        while (true) {
            // The first blocked column inside the window, if any, rules out every start up to it.
            const std::size_t window_end = std::min(column + span, heights_.size());
            std::size_t inside = column;
            while (inside < window_end && !blocked(inside)) {
                ++inside;
            }
            if (inside >= window_end) {
                return column;
            }
            // `inside` is blocked, so the new start lies to its right and the loop moves forward
            // each time.
            column = next_free(inside);
        }
    }

    // The literal search checks the grid size before testing each position; the checks only get
    // stricter as the position grows, so they fail at some position up to `column` exactly when
    // they fail at `column`, and then first at the smallest failing one.
    PdfResult<void> check_positions_up_to(std::size_t column, std::size_t span, std::size_t row_end) const
    {
        const auto fails = [&](std::size_t rows, std::size_t position) {
            const std::optional<std::size_t> end = checked::add(position, span);
            return !end || !ensure_table_grid_dimensions(limits_, rows, *end).has_value();
        };
        if (!fails(row_end, column)) {
            return {};
        }
        std::size_t low = 0;
        std::size_t high = column;  // fails(row_end, high) holds
        // Positions below `low` pass and `high` fails, so the two meet at the smallest failing
        // position. With at most 10 columns allowed, no other limit in reach, a span of 3 and
        // column 9, the middles are 4, 7 and 8: 7 + 3 = 10 still passes, 8 + 3 = 11 fails, and the
        // error names 11 columns.
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (fails(row_end, middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        // The grid of row_ rows is checked first: if these columns are already too many for it,
        // the error names row_ and not row_end. Otherwise the failure comes from the rows the cell
        // adds, and the second check reports it.
        if (auto first = ensure_table_grid_dimensions(limits_, row_, low + span); !first) {
            return first;
        }
        return ensure_table_grid_dimensions(limits_, row_end, low + span);
    }

    // Held by reference, so the limits must outlive the layout.
    const limits::SafetyLimits& limits_;
    std::size_t row_ = 0;
    std::size_t width_ = 0;
    // For each column, the first row below the cells placed in it so far.
    std::vector<std::size_t> heights_;
    std::vector<std::size_t> skip_;
    // A skip_ entry counts only while its stamp here equals row_stamp_.
    std::vector<std::size_t> stamps_;
    std::size_t row_stamp_ = 0;
    // (column end, row end) of placed cells, widest first; the widest still reaching a row gives
    // the index of the last column covered from above.
    std::priority_queue<std::pair<std::size_t, std::size_t>> reaching_;
};

using KidsOf = PdfResult<std::vector<TableStructureKid>> (*)(const TableReader&, const pdf::Dictionary&);

// TR kids of the table, and the TR kids of its sections in place, each kid list read with
// `kids_of`; at most max_table_grid_rows rows.
PdfResult<std::vector<TableStructureKid>> rows_of(const TableReader& reader, const pdf::Dictionary& table,
                                                  KidsOf kids_of)
{
    const auto kids = kids_of(reader, table);
    if (!kids) {
        return kids;
    }
    std::vector<TableStructureKid> rows;
    const auto add_rows = [&](const std::vector<TableStructureKid>& candidates) -> PdfResult<void> {
        for (const TableStructureKid& row : candidates) {
            if (row.standard_type != "TR") {
                continue;
            }
            if (auto pushed = push_table_grid_item(reader.limits, rows, row); !pushed) {
                return pushed;
            }
        }
        return {};
    };
    for (const TableStructureKid& kid : *kids) {
        if (kid.standard_type == "TR") {
            if (auto pushed = push_table_grid_item(reader.limits, rows, kid); !pushed) {
                return std::unexpected(pushed.error());
            }
        } else if (is_table_section(kid.standard_type)) {
            // Sections are opened one level deep: a section inside a section is not entered. Rows
            // keep the order in which the table and its sections list them.
            const auto section_kids = kids_of(reader, kid.dictionary);
            if (!section_kids) {
                return section_kids;
            }
            if (auto added = add_rows(*section_kids); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    return rows;
}

PdfResult<void> read_cell_metadata(const TableReader& reader, const pdf::Dictionary& cell, TableGridCell& placed);

}  // namespace

PdfError table_grid_limit(const limits::SafetyLimits& limits, std::size_t rows, std::size_t columns)
{
    return error::TableGridLimit{rows, columns, limits.max_table_grid_rows, limits.max_table_grid_columns,
                                 limits.max_table_grid_cells};
}

PdfResult<void> ensure_table_grid_dimensions(const limits::SafetyLimits& limits, std::size_t rows,
                                             std::size_t columns)
{
    // The cell limit is separate from the two side limits: with 100 rows, 100 columns and 5000
    // cells allowed, 80 by 80 passes both sides but fails at 6400 cells. A product that overflows
    // fails too. Zero columns pass as long as the rows are within their limit.
    const std::optional<std::size_t> cells = checked::multiply(rows, columns);
    if (rows > limits.max_table_grid_rows || columns > limits.max_table_grid_columns || !cells ||
        *cells > limits.max_table_grid_cells) {
        return std::unexpected(table_grid_limit(limits, rows, columns));
    }
    return {};
}

PdfResult<std::size_t> checked_table_grid_columns(const limits::SafetyLimits& limits, std::size_t rows,
                                                  std::size_t columns, std::size_t additional)
{
    const std::optional<std::size_t> widened = checked::add(columns, additional);
    if (!widened) {
        // The true sum cannot be represented, so the largest size stands for it in the error.
        return std::unexpected(table_grid_limit(limits, rows, largest_size));
    }
    if (auto checked = ensure_table_grid_dimensions(limits, rows, *widened); !checked) {
        return std::unexpected(checked.error());
    }
    return *widened;
}

PdfResult<std::vector<TableStructureKid>> table_structure_kids(const TableReader& reader,
                                                               const pdf::Dictionary& part)
{
    return typed_kids(reader, part, false);
}

PdfResult<std::vector<TableStructureKid>> direct_structure_kids(const TableReader& reader,
                                                                const pdf::Dictionary& part)
{
    return typed_kids(reader, part, true);
}

const std::vector<TableStructureKid>* TableReadCache::kids_of(const pdf::Object* kids) const
{
    // nullptr means not read yet; a list that was read and found empty comes back as a pointer to
    // an empty vector.
    const auto known = kids_.find(kids);
    return known == kids_.end() ? nullptr : &known->second;
}

void TableReadCache::remember_kids(const pdf::Object* kids, std::vector<TableStructureKid> typed)
{
    kids_.insert_or_assign(kids, std::move(typed));
}

PdfResult<std::vector<TableStructureKid>> table_rows(const TableReader& reader, const pdf::Dictionary& table)
{
    return rows_of(reader, table, table_structure_kids);
}

PdfResult<std::vector<pdf::Dictionary>> table_attribute_dictionaries(const TableReader& reader,
                                                                     const pdf::Dictionary& cell)
{
    const auto value = resolved_attributes(reader, cell);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return std::vector<pdf::Dictionary>{};
    }
    return attribute_dictionaries_of(reader, **value);
}

PdfResult<TableCellSpans> table_cell_spans(const TableReader& reader, const pdf::Dictionary& cell)
{
    const auto value = resolved_attributes(reader, cell);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return TableCellSpans{};
    }
    // Cells whose /A resolves to the same object share this entry. The reference is held across
    // the reads below, which do not add to the cache.
    TableCellAttributes& known = reader.cache.attributes_of(*value);
    if (known.spans) {
        return *known.spans;
    }
    const auto attributes = attribute_dictionaries_of(reader, **value);
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    TableCellSpans spans;
    // The dictionaries write into the same `spans`, so with RowSpan 2 in one and RowSpan 3 in a
    // later one the result is 3, and a later one without the key changes nothing.
    for (const pdf::Dictionary& attribute : *attributes) {
        if (auto read = read_span(reader, attribute, "RowSpan", spans.rows); !read) {
            return std::unexpected(read.error());
        }
        if (auto read = read_span(reader, attribute, "ColSpan", spans.columns); !read) {
            return std::unexpected(read.error());
        }
    }
    known.spans = spans;
    return spans;
}

PdfResult<TableCells> read_table_cells(const TableReader& reader, const pdf::Dictionary& table)
{
    const auto rows = rows_of(reader, table, direct_structure_kids);
    if (!rows) {
        return std::unexpected(rows.error());
    }
    // No width is known yet; one column is enough to refuse too many rows before memory is
    // reserved for them.
    if (auto checked = ensure_table_grid_dimensions(reader.limits, rows->size(), 1); !checked) {
        return std::unexpected(checked.error());
    }
    TableCells cells;
    cells.rows.reserve(rows->size());
    FirstFitLayout layout(reader.limits);
    for (std::size_t row = 0; row < rows->size(); ++row) {
        layout.start_row(row);
        const auto kids = direct_structure_kids(reader, (*rows)[row].dictionary);
        if (!kids) {
            return std::unexpected(kids.error());
        }
        // Added even for a row without cells, so that the index in cells.rows stays the row
        // number.
        std::vector<TableCell>& row_cells = cells.rows.emplace_back();
        for (const TableStructureKid& kid : *kids) {
            if (!is_cell(kid.standard_type)) {
                continue;
            }
            const auto cell_spans = table_cell_spans(reader, kid.dictionary);
            if (!cell_spans) {
                return std::unexpected(cell_spans.error());
            }
            if (auto placed = layout.place(*cell_spans); !placed) {
                return std::unexpected(placed.error());
            }
            row_cells.push_back(TableCell{kid, *cell_spans});
        }
        cells.first_fit.row_widths.push_back(layout.row_width());
    }
    cells.first_fit.column_heights = layout.take_heights();
    return cells;
}

bool table_has_unequal_column_row_spans(const TableGridSpans& spans)
{
    const auto& heights = spans.column_heights;
    // front() is reached only from inside the predicate, so an empty list gives false. Heights 2,
    // 2, 1 give true: the last column ends a row earlier.
    return std::ranges::any_of(heights, [&](std::size_t height) { return height != heights.front(); });
}

bool table_has_unequal_row_column_spans(const TableGridSpans& spans)
{
    const auto& widths = spans.row_widths;
    return std::ranges::any_of(widths, [&](std::size_t width) { return width != widths.front(); });
}

PdfResult<bool> table_contains_caption_not_first_or_last(const TableReader& reader, const pdf::Dictionary& table)
{
    const auto kids = direct_structure_kids(reader, table);
    if (!kids) {
        return std::unexpected(kids.error());
    }
    // Starting at 1 and stopping before the last kid leaves out both ends, so fewer than three
    // kids leave nothing to test. Writing position + 1 < size avoids size - 1, which would wrap
    // around for an empty list. Kids without a standard type are not in the list and do not count
    // as first or last.
    for (std::size_t position = 1; position + 1 < kids->size(); ++position) {
        if ((*kids)[position].standard_type == "Caption") {
            return true;
        }
    }
    return false;
}

// The product is not checked here; table_grid runs ensure_table_grid_dimensions before it
// constructs a grid.
TableGrid::TableGrid(std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), slots_(rows * columns, empty)
{
}

const TableGridCell* TableGrid::at(std::size_t row, std::size_t column) const
{
    // The slots a cell spans hold the same index, so any position it covers leads to that one
    // cell. The pointer is into cells_ and may dangle once another cell is placed.
    const std::size_t index = slot(row, column);
    return index == empty ? nullptr : &cells_[index];
}

void TableGrid::place(TableGridCell cell)
{
    // The caller has to make sure that the cell fits and its slots are free, since nothing is
    // tested here. In a grid of 4 columns, a cell at row 1, column 2 and two columns wide fills
    // slots 6 and 7.
    for (std::size_t row = cell.row; row < cell.row + cell.spans.rows; ++row) {
        std::fill_n(slots_.begin() + static_cast<std::ptrdiff_t>(row * columns_ + cell.column), cell.spans.columns,
                    cells_.size());
    }
    // Comes after the filling, which uses the size before the push as this cell's index and still
    // reads the cell that is moved from here.
    cells_.push_back(std::move(cell));
}

void TableGrid::reserve_cells(std::size_t count) { cells_.reserve(count); }

bool TableGrid::is_complete() const { return std::ranges::find(slots_, empty) == slots_.end(); }

PdfResult<std::size_t> cursor_layout_columns(const TableCells& cells, const limits::SafetyLimits& limits)
{
    std::size_t columns = 0;
    if (cells.rows.empty()) {
        return columns;
    }
    for (const TableCell& cell : cells.rows.front()) {
        // Only the first row sets the width: column spans 1, 2 and 1 give 4. Each sum is checked
        // with the full number of rows, so an oversized table fails before a grid is built for it.
        // A first row without cells gives 0.
        const auto widened = checked_table_grid_columns(limits, cells.rows.size(), columns, cell.spans.columns);
        if (!widened) {
            return widened;
        }
        columns = *widened;
    }
    return columns;
}

// Has three outcomes: an error when reading fails or a limit is exceeded, nullopt when there are
// no rows or the cells do not fill the grid without gaps and overlaps, and otherwise the grid.
PdfResult<std::optional<TableGrid>> table_grid(const TableReader& reader, const TableCells& cells)
{
    const std::vector<std::vector<TableCell>>& rows = cells.rows;
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto columns = cursor_layout_columns(cells, reader.limits);
    if (!columns) {
        return std::unexpected(columns.error());
    }
    // Needed for a first row without cells, for which cursor_layout_columns made no check.
    if (auto checked = ensure_table_grid_dimensions(reader.limits, rows.size(), *columns); !checked) {
        return std::unexpected(checked.error());
    }
    TableGrid grid(rows.size(), *columns);
    // A regular table has as many cells in every row as in the first; never more than slots.
    grid.reserve_cells(std::min(rows.size() * rows.front().size(), rows.size() * *columns));
    // Places one cell at the cursor; false when it does not fit, and then there is no grid.
    const auto place = [&](std::size_t row, std::size_t& cursor, const TableCell& cell) -> PdfResult<bool> {
        while (cursor < grid.columns() && !grid.is_free(row, cursor)) {
            ++cursor;
        }
        // The cursor is known to be below the width before it is subtracted from it, so the order
        // of the tests matters. Unlike in the intersection check, the grid is not extended for row
        // spans past the last row; such a table has no grid.
        if (cell.spans.rows > grid.rows() - row || cursor >= grid.columns() ||
            cell.spans.columns > grid.columns() - cursor) {
            return false;
        }
        // The slot at the cursor is free, but one further right may be held from above. This is
        // settled before grid.place, which would overwrite it.
        for (std::size_t covered_row = row; covered_row < row + cell.spans.rows; ++covered_row) {
            for (std::size_t covered = cursor; covered < cursor + cell.spans.columns; ++covered) {
                if (!grid.is_free(covered_row, covered)) {
                    return false;
                }
            }
        }
        TableGridCell placed{.standard_type = cell.kid.standard_type, .object_id = cell.kid.object_id,
                             .row = row, .column = cursor, .spans = cell.spans, .id = std::nullopt,
                             .headers = {}, .scope = std::nullopt};
        if (auto read = read_cell_metadata(reader, cell.kid.dictionary, placed); !read) {
            return std::unexpected(read.error());
        }
        cursor += cell.spans.columns;
        grid.place(std::move(placed));
        return true;
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::size_t cursor = 0;
        for (const TableCell& cell : rows[row]) {
            const auto placed = place(row, cursor, cell);
            if (!placed) {
                return std::unexpected(placed.error());
            }
            if (!*placed) {
                return std::nullopt;
            }
        }
    }
    // A hole remains where a row has too few cells, as with two cells of span 1 in a grid of 3
    // columns and nothing reaching in from above.
    if (!grid.is_complete()) {
        return std::nullopt;
    }
    return grid;
}

namespace {

// The strings among the elements of a /Headers array.
PdfResult<void> append_header_strings(const TableReader& reader, const pdf::Object& headers,
                                      std::vector<std::string_view>& strings)
{
    const auto listed = listed_values(headers, reader.limits);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    // An element that resolves to nothing or is not a string is skipped; the others keep their
    // order, and duplicates stay.
    for (const pdf::Object& header : *listed) {
        const auto text = resolved(reader, header);
        if (!text) {
            return std::unexpected(text.error());
        }
        if (*text != nullptr) {
            if (const auto string = (*text)->as_string()) {
                strings.push_back(string->bytes);
            }
        }
    }
    return {};
}

// The /Headers strings and the first /Scope of a cell's table attributes.
PdfResult<void> read_header_attributes(const TableReader& reader, const pdf::Object& value,
                                       TableCellAttributes& known)
{
    const std::size_t depth = reader.limits.max_reference_depth;
    const auto attributes = attribute_dictionaries_of(reader, value);
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    for (const pdf::Dictionary& attribute : *attributes) {
        const auto headers = object_resolution::resolved_entry(reader.document, attribute, "Headers", depth);
        if (!headers) {
            return std::unexpected(headers.error());
        }
        // Headers from several dictionaries add up, while the scope is taken from the first one
        // that has it. An entry that is not an array adds nothing.
        if (*headers != nullptr && (*headers)->as_array()) {
            if (auto read = append_header_strings(reader, **headers, known.headers); !read) {
                return read;
            }
        }
        if (!known.scope) {
            const auto scope = object_resolution::resolved_name(reader.document, attribute, "Scope", depth);
            if (!scope) {
                return std::unexpected(scope.error());
            }
            known.scope = *scope;
        }
    }
    // Set last, so that it marks a complete read. It also tells attributes with neither headers
    // nor scope from those not read yet.
    known.metadata_read = true;
    return {};
}

PdfResult<void> read_cell_metadata(const TableReader& reader, const pdf::Dictionary& cell, TableGridCell& placed)
{
    // The identifier belongs to the cell's own dictionary, so it is not cached with the
    // attributes, which several cells may share.
    if (const pdf::Object* id = cell.find("ID")) {
        const auto value = resolved(reader, *id);
        if (!value) {
            return std::unexpected(value.error());
        }
        if (*value != nullptr) {
            if (const auto text = (*value)->as_string()) {
                placed.id = text->bytes;
            }
        }
    }
    const auto value = resolved_attributes(reader, cell);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return {};
    }
    TableCellAttributes& known = reader.cache.attributes_of(*value);
    if (!known.metadata_read) {
        if (auto read = read_header_attributes(reader, **value, known); !read) {
            return read;
        }
    }
    placed.headers = known.headers;
    placed.scope = known.scope;
    return {};
}

}  // namespace

}  // namespace tessik::document_features
