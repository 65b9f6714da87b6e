#include <tessik/structure/tables.hpp>

#include <tessik/report_text.hpp>
#include <tessik/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::document_features {
namespace {

// The undefined headers as text, joined with ", ": an excerpt, however long the list.
std::string undefined_headers_text(const std::vector<std::string_view>& undefined)
{
    report_text::ExcerptBuilder text(", ");
    for (const std::string_view header : undefined) {
        text.append(utf8::decode_lossy(header));
    }
    return std::move(text).finish().text();
}

// Adds the finding of a TD to a list, building it only when it differs from the one added last:
// a TD that rows name again and again costs a count, not a copy of its text.
class TdFindings {
public:
    explicit TdFindings(FindingList& list) : list_(list) {}

    void add(std::optional<PdfObjectId> id, const std::string& description)
    {
        if (last_description_ != &description || last_.object_id != id) {
            last_ = RuleFailure{id, description};
            last_description_ = &description;
        }
        list_.push(last_);
    }

private:
    FindingList& list_;
    RuleFailure last_;
    const std::string* last_description_ = nullptr;
};

}  // namespace

bool table_scope_matches(const TableGridCell& cell, std::string_view expected)
{
    return cell.scope == expected || cell.scope == "Both";
}

ConnectedHeaders::ConnectedHeaders(const TableGrid& grid)
    : columns_(grid.columns()), up_(grid.rows() * grid.columns()), left_(grid.rows() * grid.columns())
{
    // Each slot has two answers: before any TH was met on the walk (TDs are passed over) and
    // within a run of THs (a TD ends the walk). A slot's answers follow from the slot's cell and
    // the answers of its neighbour one step further on the walk.
    struct Answers {
        bool before_run = false;
        bool in_run = false;
    };
    const auto step = [](const TableGridCell* cell, std::string_view scope, Answers further) {
        if (cell == nullptr) {
            return further;
        }
        if (cell->standard_type == "TH") {
            const bool found = table_scope_matches(*cell, scope) || further.in_run;
            return Answers{found, found};
        }
        return Answers{further.before_run, false};
    };
    const std::size_t rows = grid.rows();
    std::vector<Answers> above(columns_);
    for (std::size_t row = 0; row < rows; ++row) {
        Answers beside;
        for (std::size_t column = 0; column < columns_; ++column) {
            const TableGridCell* cell = grid.at(row, column);
            above[column] = step(cell, "Column", above[column]);
            beside = step(cell, "Row", beside);
            up_[row * columns_ + column] = above[column].before_run;
            left_[row * columns_ + column] = beside.before_run;
        }
    }
}

bool ConnectedHeaders::connected(const TableGridCell& cell) const
{
    if (cell.row > 0) {
        for (std::size_t column = cell.column; column < cell.column + cell.spans.columns; ++column) {
            if (up_[(cell.row - 1) * columns_ + column]) {
                return true;
            }
        }
    }
    if (cell.column > 0) {
        for (std::size_t row = cell.row; row < cell.row + cell.spans.rows; ++row) {
            if (left_[row * columns_ + cell.column - 1]) {
                return true;
            }
        }
    }
    return false;
}

TableHeaderFailures table_header_failures(const TableGrid& grid)
{
    TableHeaderFailures failures;
    if (grid.rows() == 0) {
        return failures;
    }
    const std::vector<TableGridCell>& cells = grid.cells();
    std::set<std::string_view> header_ids;
    bool every_header_has_scope = true;
    for (const TableGridCell& cell : cells) {
        if (cell.standard_type != "TH") {
            continue;
        }
        if (cell.id && !cell.id->empty()) {
            header_ids.insert(*cell.id);
        }
        every_header_has_scope = every_header_has_scope && cell.scope.has_value();
    }
    if (every_header_has_scope) {
        return failures;
    }
    const ConnectedHeaders connections(grid);
    // Cells sharing their attributes share one header list: its undefined entries are listed once.
    std::map<const std::string_view*, std::optional<std::string>> undefined_by_list;
    const auto undefined_text = [&](std::span<const std::string_view> headers) -> const std::optional<std::string>& {
        const auto [known, added] = undefined_by_list.try_emplace(headers.data());
        if (added) {
            std::vector<std::string_view> undefined;
            std::ranges::copy_if(headers, std::back_inserter(undefined),
                                 [&](std::string_view header) { return !header_ids.contains(header); });
            if (!undefined.empty()) {
                known->second = fmt::format("a TD references undefined header(s) {} and its headers cannot be "
                                            "determined algorithmically",
                                            undefined_headers_text(undefined));
            }
        }
        return known->second;
    };
    static const std::string undetermined_description =
        "a TD has no /Headers attribute and its headers cannot be determined algorithmically";
    TdFindings undetermined(failures.undetermined);
    TdFindings undefined(failures.undefined);
    for (const TableGridCell& cell : cells) {
        if (cell.standard_type != "TD" || (cell.row == 0 && cell.column == 0)) {
            continue;
        }
        if (cell.headers.empty()) {
            if (!connections.connected(cell)) {
                undetermined.add(cell.object_id, undetermined_description);
            }
            continue;
        }
        const std::optional<std::string>& description = undefined_text(cell.headers);
        if (description && !connections.connected(cell)) {
            undefined.add(cell.object_id, *description);
        }
    }
    return failures;
}

}  // namespace tessik::document_features
