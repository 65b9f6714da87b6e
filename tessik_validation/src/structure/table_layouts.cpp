/*
 * Answers questions about a table's structure and keeps the answers under the object its /K entry
 * resolves to, so table dictionaries with the same kids share one computation. Both queries first
 * ask known() for an entry, then fill that entry's optional if it is still empty. Errors are
 * passed on without being stored, so a later call tries again.
 */
#include <tessik/structure/tables.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <optional>
#include <utility>

// The layouts of a table, above the three files that make them: the cells are read once and
// handed to each.
namespace tessik::document_features {

PdfResult<TableLayouts::Known*> TableLayouts::known(const TableReader& reader, const pdf::Dictionary& table)
{
    // With reuse off, every call gets a new empty entry, so the queries compute afresh even for
    // the same table. The entry is kept in made_again_ because the caller receives a pointer to
    // it.
    if (!work_.reuses_repeated_work()) {
        return &made_again_.emplace_back();
    }
    const pdf::Object* entry = table.find("K");
    if (entry == nullptr) {
        // Tables without /K share the entry under the null key.
        return &known_[nullptr];
    }
    const auto kids = object_resolution::resolve_optional(reader.document, *entry, reader.limits.max_reference_depth);
    if (!kids) {
        return std::unexpected(kids.error());
    }
    return &known_[*kids];
}

PdfResult<bool> TableLayouts::caption_not_first_or_last(const TableReader& reader, const pdf::Dictionary& table)
{
    const auto known_table = known(reader, table);
    if (!known_table) {
        return std::unexpected(known_table.error());
    }
    // The optional tells "not yet asked" from a stored false.
    std::optional<bool>& answer = (*known_table)->caption_not_first_or_last;
    if (!answer) {
        const auto found = table_contains_caption_not_first_or_last(reader, table);
        if (!found) {
            return found;
        }
        answer = *found;
    }
    return *answer;
}

PdfResult<const TableLayouts::Layout*> TableLayouts::layout(const TableReader& reader, const pdf::Dictionary& table)
{
    const auto known_table = known(reader, table);
    if (!known_table) {
        return std::unexpected(known_table.error());
    }
    std::optional<Layout>& answer = (*known_table)->layout;
    if (answer) {
        return &*answer;
    }
    // Counted after the early return above, so reused layouts don't add to it, while attempts that
    // fail below do.
    ++work_.counts().table_layouts;
    const auto cells = read_table_cells(reader, table);
    if (!cells) {
        return std::unexpected(cells.error());
    }
    Layout made{.unequal_column_row_spans = table_has_unequal_column_row_spans(cells->first_fit),
                .unequal_row_column_spans = table_has_unequal_row_column_spans(cells->first_fit),
                .intersections = {},
                .headers = {}};
    auto intersections = table_cell_intersection_failures(*cells, reader.limits);
    if (!intersections) {
        return std::unexpected(intersections.error());
    }
    made.intersections = std::move(*intersections);
    const auto grid = table_grid(reader, *cells);
    if (!grid) {
        return std::unexpected(grid.error());
    }
    // table_grid can succeed without giving a grid; the header findings then stay empty.
    if (*grid) {
        made.headers = table_header_failures(**grid);
    }
    // Stored only after every step has succeeded, so a failure leaves no half-made layout behind.
    answer = std::move(made);
    return &*answer;
}

}  // namespace tessik::document_features
