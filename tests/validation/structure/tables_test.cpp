/*
 * Tests reading a /Table structure element from a PDF: its rows and kids, the spans of its cells,
 * the layouts made from them, and the findings on overlaps and headers. Most tests write the table
 * as Row and Cell values, which table_objects turns into PDF object text; LoadedTable parses that
 * text and hands out readers, and the small helpers after it run one analysis each. Two kinds of
 * layout are told apart throughout: first-fit, made while the cells are read, and the cursor
 * layouts, made afterwards from the finished cells. Size limits are probed exactly at the bound
 * and one past it, with the numbers in the error compared too.
 */
#include <tessik/fixed_ceilings.hpp>
#include <tessik/report_text.hpp>
#include <tessik/structure/tables.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object_document.hpp"

namespace tessik::document_features {
namespace {

using test::ObjectBodies;

// A table written as rows of cells; a cell is its type and the entries of its /Table attributes.
struct Cell {
    // The structure type is written as a PDF name after /S, so it carries no slash of its own
    // here.
    std::string_view type = "TD";
    // This text goes inside a dictionary that already says /O /Table. A test that needs another
    // owner, an array or a shared attribute object leaves it empty and writes a whole /A through
    // the next field.
    std::string attributes = "";
    std::string entries = "";  // further entries of the cell itself
    std::uint32_t object = 0;  // written as an indirect object when not 0
};
using Row = std::vector<Cell>;

// Object 5 is the table; cells with an object number become those objects.
ObjectBodies table_objects(const std::vector<Row>& rows, std::string_view table_entries = "")
{
    // The result holds the numbered cells first, in row order, and the table last. A cell numbered
    // 5 would give the table's own number a second body.
    ObjectBodies objects;
    std::string row_texts;
    for (const Row& row : rows) {
        std::string cells;
        for (const Cell& cell : row) {
            // Without attributes no /A is written at all, so that a cell bringing its own /A in
            // its entries does not end up with two.
            const std::string attributes =
                cell.attributes.empty() ? "" : fmt::format("/A << /O /Table {} >>", cell.attributes);
            const std::string body = fmt::format("<< /S /{} {} {} >>", cell.type, attributes, cell.entries);
            if (cell.object == 0) {
                cells += body;
            } else {
                objects.emplace_back(cell.object, body);
                // The blanks on both sides keep the reference apart from its neighbours: two cells
                // numbered 10 and 11 become " 10 0 R  11 0 R ".
                cells += fmt::format(" {} 0 R ", cell.object);
            }
        }
        row_texts += fmt::format("<< /S /TR /K [{}] >>", cells);
    }
    objects.emplace_back(5, fmt::format("<< /S /Table /K [{}] {} >>", row_texts, table_entries));
    return objects;
}

// One loaded table with what the analyses need to read it.
class LoadedTable {
public:
    // Object 5 is looked up once, during construction; a set of objects without it gives an empty
    // table dictionary rather than a failure.
    explicit LoadedTable(const ObjectBodies& objects,
                         const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
        : document_(test::load_objects(objects)),
          limits_(limits),
          resolver_(mappings_),
          table_(object_resolution_dictionary(5))
    {
    }

    TableReader reader() { return TableReader{document_, limits_, resolver_, cache_}; }
    const pdf::Dictionary& table() const { return table_; }
    pdf::Dictionary object(std::uint32_t number) const { return object_resolution_dictionary(number); }

private:
    pdf::Dictionary object_resolution_dictionary(std::uint32_t number) const
    {
        // Generation 0 is fixed because the tests write every reference as "n 0 R". A missing
        // object and one that is not a dictionary both come back as an empty dictionary, so a
        // wrong number in a test shows up as default results and not as an error.
        const pdf::Object* object = document_.find(pdf::ObjectId{number, 0});
        return object == nullptr ? pdf::Dictionary{} : object->as_dictionary().value_or(pdf::Dictionary{});
    }

    // The order of these members matters, since C++ initialises them as declared: the resolver is
    // built from the mappings, and the table dictionary is looked up in the document, so both
    // sources must stand before their users.
    pdf::Document document_;
    limits::SafetyLimits limits_;
    RoleMappings mappings_;
    RoleMapResolver resolver_;
    TableReadCache cache_;
    pdf::Dictionary table_;
};

// Reads the cells for tests that expect success. A failure is recorded by the expectation and the
// test goes on with an empty set of cells, which avoids reading the value of a failed result.
TableCells cells_of(LoadedTable& table)
{
    auto cells = read_table_cells(table.reader(), table.table());
    EXPECT_TRUE(cells.has_value());
    return cells.value_or(TableCells{});
}

// Gives the row widths and column heights that the first-fit layout recorded while the cells were
// being read.
TableGridSpans spans_of(const std::vector<Row>& rows)
{
    LoadedTable table(table_objects(rows));
    return cells_of(table).first_fit;
}

// Runs the overlap check under the default limits, so it does not suit a table that was loaded
// with tighter ones.
std::vector<RuleFailure> intersections_of(const ObjectBodies& objects)
{
    LoadedTable table(objects);
    const auto failures = table_cell_intersection_failures(cells_of(table), limits::SafetyLimits::defaults());
    EXPECT_TRUE(failures.has_value());
    return failures.value_or(std::vector<RuleFailure>{});
}

// The header findings as the table's layout makes them: on the grid of the cells read once.
PdfResult<TableHeaderFailures> header_failures(LoadedTable& table)
{
    // An error from either step is returned unchanged, which lets the tests of the limits tell
    // success from failure here; headers_of is the variant that expects success.
    const auto cells = read_table_cells(table.reader(), table.table());
    if (!cells) {
        return std::unexpected(cells.error());
    }
    const auto grid = table_grid(table.reader(), *cells);
    if (!grid) {
        return std::unexpected(grid.error());
    }
    // The grid is an optional inside a result. The first star unwraps the result, and an empty
    // optional means the cells make no grid; that gives empty findings, the same as a table with
    // nothing to report.
    return *grid ? table_header_failures(**grid) : TableHeaderFailures{};
}

TableHeaderFailures headers_of(const ObjectBodies& objects)
{
    LoadedTable table(objects);
    auto failures = header_failures(table);
    EXPECT_TRUE(failures.has_value());
    return failures.value_or(TableHeaderFailures{});
}

// Cells with the given spans and nothing else, as the cursor layouts read them.
TableCells spanned_cells(const std::vector<std::vector<TableCellSpans>>& rows)
{
    // These cells skip read_table_cells, and first_fit keeps its default value. That is what lets
    // a row too wide for the first-fit layout reach the cursor layouts, which would otherwise
    // never see it.
    TableCells cells;
    for (const auto& row : rows) {
        auto& row_cells = cells.rows.emplace_back();
        for (const TableCellSpans& spans : row) {
            row_cells.push_back(TableCell{TableStructureKid{pdf::Dictionary{}, "TD", std::nullopt}, spans});
        }
    }
    return cells;
}

// Both spans are written out even when they are 1, which means the same as leaving them out.
Cell spanning(std::size_t rows, std::size_t columns, std::uint32_t object = 0)
{
    return Cell{.attributes = fmt::format("/RowSpan {} /ColSpan {}", rows, columns), .object = object};
}

TEST(TableSpansTest, SpansComeFromTableAttributesWithinTheirBounds)
{
    struct Case {
        std::string_view attributes;
        std::size_t rows;
        std::size_t columns;
    };
    // Each case gives the full /A entry and the spans expected from it. A value that is zero,
    // negative, a real number or out of range falls back to 1. In an array the last table
    // attribute wins: 3, then 5 from /Layout, then 4 gives 4. Object 7 holds an array with
    // /ColSpan 6, and object 99 does not exist.
    const Case cases[] = {
        {"/A << /O /Table /RowSpan 3 /ColSpan 2 >>", 3, 2},
        {"/A << /O /Table /RowSpan 0 /ColSpan -1 >>", 1, 1},
        {"/A << /O /Table /RowSpan 4294967296 >>", 1, 1},  // beyond the span range: ignored
        {"/A << /O /Table /RowSpan 2.0 >>", 1, 1},
        {"/A << /O /Layout /RowSpan 3 >>", 1, 1},  // not a table attribute
        {"/A [<< /O /Table /RowSpan 3 >> << /O /Layout /RowSpan 5 >> << /O /Table /RowSpan 4 >>]", 4, 1},
        {"/A 7 0 R", 1, 6},
        {"/A 99 0 R", 1, 1},
        {"/A << /O /Table /RowSpan 1024 >>", 1024, 1},  // exactly at the limit
    };
    for (const Case& c : cases) {
        // Object 5 is an empty dictionary just to satisfy LoadedTable; the cell under test is
        // object 6 and is passed to table_cell_spans without any table around it.
        LoadedTable table({{5, "<< >>"}, {6, fmt::format("<< /S /TD {} >>", c.attributes)},
                           {7, "[<< /O /Table /ColSpan 6 >>]"}});
        const auto spans = table_cell_spans(table.reader(), table.object(6));
        ASSERT_TRUE(spans.has_value()) << c.attributes;
        EXPECT_EQ(spans->rows, c.rows) << c.attributes;
        EXPECT_EQ(spans->columns, c.columns) << c.attributes;
    }
    // A span over the limit is an error and is not cut down to 1024 or ignored. The error names
    // the offending span, here the 2000 rows, although the column span of 1 is fine.
    LoadedTable beyond({{5, "<< >>"}, {6, "<< /S /TD /A << /O /Table /ColSpan 1 /RowSpan 2000 >> >>"}});
    EXPECT_EQ(table_cell_spans(beyond.reader(), beyond.object(6)).error(),
              PdfError(error::TableSpanLimit{2000, 1024}));
    LoadedTable one_past({{5, "<< >>"}, {6, "<< /S /TD /A << /O /Table /ColSpan 1025 >> >>"}});
    EXPECT_EQ(table_cell_spans(one_past.reader(), one_past.object(6)).error(),
              PdfError(error::TableSpanLimit{1025, 1024}));
}

TEST(TableGridLimitTest, RowsAreCountedExactlyAtTheBound)
{
    const auto rows = [](std::size_t count) { return std::vector<Row>(count, Row{Cell{}}); };
    LoadedTable at_bound(table_objects(rows(1024)));
    EXPECT_TRUE(read_table_cells(at_bound.reader(), at_bound.table()).has_value());
    EXPECT_TRUE(header_failures(at_bound).has_value());

    // The fields are the rows and columns asked for, then the limits on rows, columns and cells.
    // The columns stand at 1 because the number of rows is checked before any cell has been
    // placed.
    const PdfError one_past_error = error::TableGridLimit{1025, 1, 1024, 1024, 1000000};
    LoadedTable one_past(table_objects(rows(1025)));
    EXPECT_EQ(read_table_cells(one_past.reader(), one_past.table()).error(), one_past_error);
    EXPECT_EQ(table_rows(one_past.reader(), one_past.table()).error(), one_past_error);
}

TEST(TableGridLimitTest, ColumnsAndCellsAreCountedExactlyAtTheBound)
{
    // One row whose cells reach exactly to the last column, then one past it.
    LoadedTable at_bound(table_objects({{spanning(1, 1000), spanning(1, 24)}}));
    EXPECT_TRUE(table_cell_intersection_failures(cells_of(at_bound), limits::SafetyLimits::defaults()).has_value());

    LoadedTable one_past(table_objects({{spanning(1, 1000), spanning(1, 25)}}));
    // The first-fit layout, made as the cells are read, fails at the position it tried, with the
    // row above the cell.
    EXPECT_EQ(read_table_cells(one_past.reader(), one_past.table()).error(),
              PdfError(error::TableGridLimit{0, 1025, 1024, 1024, 1000000}));
    // The cursor layouts fail while adding up the first row.
    const TableCells too_wide = spanned_cells({{{1, 1000}, {1, 25}}});
    const PdfError too_wide_error = error::TableGridLimit{1, 1025, 1024, 1024, 1000000};
    EXPECT_EQ(cursor_layout_columns(too_wide, limits::SafetyLimits::defaults()).error(), too_wide_error);
    EXPECT_EQ(table_cell_intersection_failures(too_wide, limits::SafetyLimits::defaults()).error(), too_wide_error);
    // The reader belongs to the table that fits, so the error can only come from the cells passed
    // in beside it.
    EXPECT_EQ(table_grid(at_bound.reader(), too_wide).error(), too_wide_error);

    // Six cells of a 2 x 3 table under a cell limit of 6, then 5.
    auto limits = limits::SafetyLimits::defaults();
    limits.max_table_grid_cells = 6;
    const std::vector<Row> two_by_three = {{Cell{}, Cell{}, Cell{}}, {Cell{}, Cell{}, Cell{}}};
    LoadedTable fits(table_objects(two_by_three), limits);
    EXPECT_TRUE(read_table_cells(fits.reader(), fits.table()).has_value());
    // LoadedTable keeps its own copy of the limits, so lowering this variable leaves the table
    // loaded above at 6.
    limits.max_table_grid_cells = 5;
    // The second cell of the lower row needs 2 x 2 = 4 slots and passes; the third needs 2 x 3 =
    // 6, one more than allowed.
    LoadedTable too_many(table_objects(two_by_three), limits);
    // The first-fit layout fails on the last cell, below the first row.
    EXPECT_EQ(read_table_cells(too_many.reader(), too_many.table()).error(),
              PdfError(error::TableGridLimit{2, 3, 1024, 1024, 5}));
    // With one cell in the second row the first-fit layout holds 4 slots, but the cursor layouts
    // add up the first row against both rows.
    LoadedTable short_second_row(table_objects({{Cell{}, Cell{}, Cell{}}, {Cell{}}}), limits);
    // Reading has to succeed first, or the errors below would not show that the cursor layouts
    // make a check of their own.
    const auto read = read_table_cells(short_second_row.reader(), short_second_row.table());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(table_cell_intersection_failures(*read, limits).error(),
              PdfError(error::TableGridLimit{2, 3, 1024, 1024, 5}));
    EXPECT_EQ(table_grid(short_second_row.reader(), *read).error(),
              PdfError(error::TableGridLimit{2, 3, 1024, 1024, 5}));
}

TEST(TableGridSpansTest, UnequalRowsAndColumns)
{
    // The third row lacks a third cell, so one row is narrower and one column is shorter; the two
    // predicates look at one of these each.
    const TableGridSpans uneven = spans_of({{Cell{}, Cell{}, Cell{}}, {Cell{}, Cell{}, Cell{}}, {Cell{}, Cell{}}});
    EXPECT_EQ(uneven.row_widths, (std::vector<std::size_t>{3, 3, 2}));
    EXPECT_EQ(uneven.column_heights, (std::vector<std::size_t>{3, 3, 2}));
    EXPECT_TRUE(table_has_unequal_row_column_spans(uneven));
    EXPECT_TRUE(table_has_unequal_column_row_spans(uneven));

    // A row span fills the slot below it, so the second row is as wide with one cell fewer.
    const TableGridSpans even = spans_of({{spanning(2, 1), Cell{}}, {Cell{}}});
    EXPECT_EQ(even.row_widths, (std::vector<std::size_t>{2, 2}));
    EXPECT_FALSE(table_has_unequal_row_column_spans(even));
    EXPECT_FALSE(table_has_unequal_column_row_spans(even));

    // A table without rows has nothing to compare and counts as even in both directions.
    EXPECT_FALSE(table_has_unequal_row_column_spans(spans_of({})));
    EXPECT_FALSE(table_has_unequal_column_row_spans(spans_of({})));
}

TEST(TableGridSpansTest, EachCellTakesTheLeftmostFreePositionEvenBehindWiderCells)
{
    // Row 1: the wide cell does not fit into the gap at column 1 and goes to column 3; the narrow
    // cell after it goes back to fill the gap. Searching onwards from the wide cell would leave
    // column 1 one row short.
    const TableGridSpans spans = spans_of({{spanning(2, 1), Cell{}, spanning(2, 1)}, {spanning(1, 2), Cell{}}});
    EXPECT_EQ(spans.row_widths, (std::vector<std::size_t>{3, 5}));
    EXPECT_EQ(spans.column_heights, (std::vector<std::size_t>{2, 2, 2, 2, 2}));
}

// The first-fit layout step by step: every position from 0 is tried in turn, with the size checks
// made before each.
PdfResult<TableGridSpans> first_fit_by_trying_every_position(const std::vector<std::vector<TableCellSpans>>& rows,
                                                              const limits::SafetyLimits& limits)
{
    // The row count is checked once up front, with a single column, so a table with too many rows
    // fails even if all its rows are empty.
    if (auto checked = ensure_table_grid_dimensions(limits, rows.size(), 1); !checked) {
        return std::unexpected(checked.error());
    }
    TableGridSpans spans;
    // A height is the number of rows, counted from the top, down to the lowest one a cell covers
    // in that column. The column is free in a row exactly when its height is at most that row's
    // index: height 2 blocks rows 0 and 1 and leaves row 2 free.
    std::vector<std::size_t>& heights = spans.column_heights;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The width starts at the last column that a row span from above still covers. A row
        // without cells of its own can therefore have a width, and a row with few cells is not
        // counted too narrow.
        std::size_t width = 0;
        for (std::size_t column = 0; column < heights.size(); ++column) {
            width = heights[column] > row ? column + 1 : width;
        }
        for (const TableCellSpans& cell : rows[row]) {
            const std::size_t row_end = row + cell.rows;
            std::size_t column = 0;
            for (;; ++column) {
                // The rows above the cell are checked before the rows it reaches, and this order
                // decides which numbers the error holds: a first row that is too wide is reported
                // with 0 rows, not 1.
                for (const std::size_t checked_rows : {row, row_end}) {
                    if (auto checked = ensure_table_grid_dimensions(limits, checked_rows, column + cell.columns);
                        !checked) {
                        return std::unexpected(checked.error());
                    }
                }
                // New columns start at height 0, so the search ends at the latest just past the
                // old columns, unless a limit stops it first. Growing also keeps the range tested
                // next inside the vector. A failed try leaves no unused column behind, because the
                // place found later reaches further right and covers what was added.
                heights.resize(std::max(heights.size(), column + cell.columns), 0);
                if (std::all_of(heights.begin() + static_cast<std::ptrdiff_t>(column),
                                heights.begin() + static_cast<std::ptrdiff_t>(column + cell.columns),
                                [&](std::size_t height) { return height <= row; })) {
                    break;
                }
            }
            width = std::max(width, column + cell.columns);
            // The columns chosen were free, so their heights were at most the current row and now
            // rise to row_end. This is not cut at the last row: a span of 3 in a table of one row
            // gives height 3.
            for (std::size_t covered = column; covered < column + cell.columns; ++covered) {
                heights[covered] = std::max(heights[covered], row_end);
            }
        }
        spans.row_widths.push_back(width);
    }
    return spans;
}

TEST(TableGridSpansTest, TheFastLayoutAgreesWithTryingEveryPosition)
{
    // The fixed seed gives the same 400 tables on each run, so a trial number in a failure message
    // can be reproduced.
    std::mt19937 random(20261214);
    auto limits = limits::SafetyLimits::defaults();
    // Tables here have 1 to 7 rows of 0 to 5 cells, with spans from 1 to 3. Five cells can ask for
    // up to 15 columns, so these low limits make many of the tables fail and leave others whole.
    limits.max_table_grid_columns = 9;
    limits.max_table_grid_cells = 40;
    std::size_t failures = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::vector<TableCellSpans>> spans(1 + random() % 7);
        std::vector<Row> rows;
        for (auto& row_spans : spans) {
            Row& row = rows.emplace_back();
            for (std::size_t cell = random() % 6; cell > 0; --cell) {
                // The same spans go into both forms, numbers for the slow layout and PDF text for
                // the reader. Values in braces are evaluated from left to right, so the rows are
                // drawn before the columns.
                const TableCellSpans cell_spans{1 + random() % 3, 1 + random() % 3};
                row_spans.push_back(cell_spans);
                row.push_back(spanning(cell_spans.rows, cell_spans.columns));
            }
        }
        const auto expected = first_fit_by_trying_every_position(spans, limits);
        LoadedTable table(table_objects(rows), limits);
        const auto actual = read_table_cells(table.reader(), table.table());
        ASSERT_EQ(actual.has_value(), expected.has_value()) << trial;
        if (!expected) {
            // Comparing the whole error means the fast layout has to stop at the same attempt as
            // the slow one, with the same rows and columns, and not merely fail too.
            EXPECT_EQ(actual.error(), expected.error()) << trial;
            ++failures;
            continue;
        }
        EXPECT_EQ(actual->first_fit.row_widths, expected->row_widths) << trial;
        EXPECT_EQ(actual->first_fit.column_heights, expected->column_heights) << trial;
    }
    // Both outcomes were met often enough to mean something.
    EXPECT_GT(failures, 40U);
    EXPECT_LT(failures, 360U);
}

TEST(TableIntersectionTest, OverlappingCellsAreReportedByIdentifier)
{
    // X, Y (two rows high); then Z, two columns wide, over Y's second slot.
    const auto overlap = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return table_objects({{Cell{.object = x}, spanning(2, 1, y)}, {spanning(1, 2, z)}});
    };
    // First-fit would move Z to the right, past Y, and see no overlap. The check under test puts Z
    // at column 0 of the second row, so its second column lands on the slot Y covers from above.
    const auto found = intersections_of(overlap(12, 11, 10));
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].object_id, (PdfObjectId{10, 0}));  // by identifier, Z first
    EXPECT_EQ(found[1].object_id, (PdfObjectId{11, 0}));
    EXPECT_EQ(found[0].description, "a table cell has an intersection with another table cell");
    // Without object numbers the two overlapping cells give one finding that names no object.
    const auto direct = intersections_of(overlap(0, 0, 0));
    ASSERT_EQ(direct.size(), 1U);
    EXPECT_EQ(direct[0].object_id, std::nullopt);
}

TEST(TableIntersectionTest, CellsBeyondTheFirstRowsWidthGiveNothing)
{
    // The second row holds more than fits beside the row span from above: no grid, no findings.
    const ObjectBodies objects = table_objects({{spanning(2, 1), Cell{}}, {Cell{}, Cell{}}});
    // The first row is 2 wide. In the second, the span from above takes one slot and two cells
    // follow, which makes 3.
    EXPECT_TRUE(intersections_of(objects).empty());
    LoadedTable table(objects);
    const auto grid = table_grid(table.reader(), cells_of(table));
    ASSERT_TRUE(grid.has_value());
    // The outer result is a success; the empty optional inside it says that there is no grid.
    EXPECT_FALSE(grid->has_value());
}

Cell header(std::string_view attributes = "", std::string_view entries = "")
{
    return Cell{.type = "TH", .attributes = std::string(attributes), .entries = std::string(entries)};
}
// A data cell takes an object number so that a finding about it can be matched to the cell; the
// header cells above are written directly.
Cell data(std::uint32_t object, std::string_view attributes = "")
{
    return Cell{.type = "TD", .attributes = std::string(attributes), .object = object};
}

TEST(TableHeaderTest, HeadersAreFoundByScopeAlongColumnsAndRows)
{
    struct Case {
        std::string_view name;
        std::vector<Row> rows;
        std::vector<std::uint32_t> undetermined;  // the TDs reported, by object number
    };
    // The case of the TD that ends the column shows how the search upwards stops: from 11 it meets
    // a TH without scope and then 10, so the Column TH in the first row is not reached. In the
    // case before it, 12 passes over 10 and still finds the TH with scope Both, while 13 passes
    // over 11 and finds a TH without scope.
    const Case cases[] = {
        {"no TH at all", {{data(10), data(11)}, {data(12), data(13)}}, {}},
        {"every TH has a scope", {{header("/Scope /Column"), header("/Scope /Row")}, {data(10), data(11)}}, {}},
        {"below a Column TH, or a TH without scope",
         {{header("/Scope /Column"), header()}, {data(10), data(11)}},
         {11}},
        {"a TD above is passed over before any TH",
         {{header("/Scope /Both"), header()}, {data(10), data(11)}, {data(12), data(13)}},
         {11, 13}},
        {"a TD after a run of THs ends the column",
         {{header("/Scope /Column")}, {data(10)}, {header()}, {data(11)}},
         {11}},
        {"a Row TH to the left", {{header(), header()}, {header("/Scope /Row"), data(10)}}, {}},
        {"a Column scope does not serve a row", {{header(), header()}, {header("/Scope /Column"), data(10)}}, {10}},
        {"the TD in the first slot is never reported", {{data(10), header()}}, {}},
    };
    for (const Case& c : cases) {
        const TableHeaderFailures failures = headers_of(table_objects(c.rows));
        std::vector<std::uint32_t> reported;
        // Findings are stored as runs of equal ones with a count; expanded() lists them one by
        // one, so that each TD can be compared.
        for (const RuleFailure& failure : failures.undetermined.expanded()) {
            // A finding without an object shows up as 0, which none of the expected lists contain,
            // so it fails the comparison.
            reported.push_back(failure.object_id ? failure.object_id->object_number : 0);
            EXPECT_EQ(failure.description,
                      "a TD has no /Headers attribute and its headers cannot be determined algorithmically");
        }
        EXPECT_EQ(reported, c.undetermined) << c.name;
        EXPECT_TRUE(failures.undefined.empty()) << c.name;
    }
}

TEST(TableHeaderTest, HeadersNamedByIdentifierMustExist)
{
    // Of the four entries of cell 10, h1 exists, 9 is not a string and is left out of the message,
    // and x and the last one match no /ID. The byte FF appears in the description as the UTF-8
    // form of the replacement character.
    const auto failures = headers_of(table_objects({
        {header("", "/ID (h1)"), header("", "/ID (h2)")},
        {data(10, "/Headers [(h1) (x) 9 (y\xFF)]"), data(11, "/Headers [(h1) (h2)]")},
    }));
    EXPECT_TRUE(failures.undetermined.empty());
    ASSERT_EQ(failures.undefined.size(), 1U);
    EXPECT_EQ(failures.undefined.front().object_id, (PdfObjectId{10, 0}));
    EXPECT_EQ(failures.undefined.front().description,
              "a TD references undefined header(s) x, y\xEF\xBF\xBD"
              " and its headers cannot be determined "
              "algorithmically");
}

TEST(TableHeaderTest, CellsSharingTheirAttributesAreEachReported)
{
    ObjectBodies objects = table_objects({
        {header("", "/ID (h1)"), header()},
        {Cell{.entries = "/A 7 0 R", .object = 10}, Cell{.entries = "/A 7 0 R", .object = 11}},
        {Cell{.entries = "/A 7 0 R", .object = 12}, Cell{.entries = "/A [8 0 R]", .object = 13}},
    });
    // Cells 10, 11 and 12 refer to this one attribute object, which names the undefined x. Cell 13
    // uses object 8, names just h1 and is not reported, which leaves three findings for four
    // cells.
    objects.emplace_back(7, "<< /O /Table /Headers [(h1) (x)] /RowSpan 1 >>");
    objects.emplace_back(8, "<< /O /Table /Headers [(h1)] >>");
    const TableHeaderFailures failures = headers_of(objects);
    ASSERT_EQ(failures.undefined.size(), 3U);
    const std::vector<RuleFailure> undefined = failures.undefined.expanded();
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(undefined[index].object_id, (PdfObjectId{static_cast<std::uint32_t>(10 + index), 0}));
        EXPECT_EQ(undefined[index].description,
                  "a TD references undefined header(s) x and its headers cannot be determined algorithmically");
    }
}

// A long /Headers list is quoted as an excerpt, written once however many TDs name it, and a TD
// that a row names again and again adds to its finding's count rather than a copy of the text.
TEST(TableHeaderTest, ALongUndefinedListIsQuotedOnceAndCut)
{
    std::string headers;
    for (int index = 0; index < 2000; ++index) {
        headers += fmt::format("(x{}) ", index);
    }
    // The row begins with a TH that has no /ID, so none of the 2000 names can match. The 200
    // references after it all lead to the same TD.
    std::string cells = "<< /S /TH >>";
    for (int index = 0; index < 200; ++index) {
        cells += " 10 0 R";
    }
    LoadedTable table({{5, fmt::format("<< /S /Table /K [<< /S /TR /K [{}] >>] >>", cells)},
                       {10, "<< /S /TD /A << /O /Table /Headers 7 0 R >> >>"},
                       {7, fmt::format("[{}]", headers)}});
    const auto failures = header_failures(table);
    ASSERT_TRUE(failures.has_value());
    // The size counts each of the 200 places, while a single run holds the text.
    EXPECT_EQ(failures->undefined.size(), 200U);
    ASSERT_EQ(failures->undefined.runs().size(), 1U);
    const std::string& description = failures->undefined.front().description;
    EXPECT_TRUE(description.starts_with("a TD references undefined header(s) x0, x1, x2, ")) << description;
    // The mark is given the length of the whole list, 12888 characters: 2000 separators of 2, then
    // 10 names of 2 characters (x0 to x9), 90 of 3, 900 of 4 and 1000 of 5, less the separator
    // that does not follow the last name.
    EXPECT_NE(description.find(report_text::cut_mark(2000 * 2 + 10 * 2 + 90 * 3 + 900 * 4 + 1000 * 5 - 2)),
              std::string::npos)
        << description;
    // The extra 150 characters leave room for the sentence around the excerpt and for the cut
    // mark.
    EXPECT_LT(description.size(), fixed_ceilings::quoted_document_text + 150);
}

TEST(TableHeaderTest, ACellOverTheWholeGridIsStoredOnce)
{
    // One TD covering 1024 x 976 slots, naming 100000 headers, over 1023 empty rows: the grid
    // holds one index per slot and the headers once.
    std::string headers;
    for (int index = 0; index < 100000; ++index) {
        headers += fmt::format("(h{})", index);
    }
    std::vector<Row> rows(1024);
    // The spans cover 1024 x 976 = 999424 slots, the widest full-height cell under the limit of
    // 1000000; 977 columns would need 1000448.
    rows[0] = {Cell{.attributes = fmt::format("/RowSpan 1024 /ColSpan 976 /Headers [{}]", headers)}};
    LoadedTable table(table_objects(rows));
    const auto grid = table_grid(table.reader(), cells_of(table));
    ASSERT_TRUE(grid.has_value() && grid->has_value());
    ASSERT_EQ((*grid)->cells().size(), 1U);
    EXPECT_EQ((*grid)->cells()[0].headers.size(), 100000U);
    // Comparing addresses shows that the last slot leads to the stored cell itself and not to an
    // equal copy.
    EXPECT_EQ((*grid)->at(1023, 975), &(*grid)->cells()[0]);
    // The table has no TH, and its one TD starts in the first slot; the names without a matching
    // cell give no finding here.
    EXPECT_TRUE(headers_of(table_objects(rows)).undefined.empty());
}

TEST(TableKidsTest, RowsSharingOneKidArrayReadItOnce)
{
    // 1024 rows whose /K is one array of 100000 integers and two cells: read per row, the
    // analyses would pass 10^8 kids each time.
    std::string kids;
    for (int kid = 0; kid < 100000; ++kid) {
        kids += fmt::format(" {}", kid);
    }
    std::string rows;
    for (int row = 0; row < 1024; ++row) {
        rows += "<< /S /TR /K 7 0 R >>";
    }
    LoadedTable table({{5, fmt::format("<< /S /Table /K [{}] >>", rows)},
                       {7, fmt::format("[{} << /S /TH >> << /S /TD >>]", kids)}});
    const auto cells = read_table_cells(table.reader(), table.table());
    ASSERT_TRUE(cells.has_value());
    // The integers in the array take no slots, so there are two columns, one of THs and one of
    // TDs, each 1024 rows high.
    EXPECT_EQ(cells->first_fit.column_heights, (std::vector<std::size_t>{1024, 1024}));
    const auto headers = header_failures(table);
    ASSERT_TRUE(headers.has_value());
    // No TD finds a header: the TH to its left has no /Scope, and only TDs lie above it.
    EXPECT_EQ(headers->undetermined.size(), 1024U);
}

TEST(TableKidsTest, RowsComeFromTheTableAndItsSections)
{
    // The four rows come from the THead, from the table itself, from the TBody, whose /K is a
    // single kid and not an array, and from object 6. The P and the Custom element are passed
    // over.
    LoadedTable table({{5, "<< /S /Table /K [<< /S /Caption >> << /S /THead /K [<< /S /TR >> << /S /P >>] >> "
                           "<< /S /TR >> << /S /TBody /K << /S /TR >> >> 6 0 R << /S /Custom >>] >>"},
                       {6, "<< /S /TR >>"}});
    const auto rows = table_rows(table.reader(), table.table());
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4U);
    // Rows keep the order of the document, so the one written as a reference comes last and still
    // carries its identifier.
    EXPECT_EQ((*rows)[3].object_id, (PdfObjectId{6, 0}));
    const auto caption = table_contains_caption_not_first_or_last(table.reader(), table.table());
    ASSERT_TRUE(caption.has_value());
    // The Caption is the first kid, which is one of the two places allowed.
    EXPECT_FALSE(*caption);
}

}  // namespace
}  // namespace tessik::document_features
