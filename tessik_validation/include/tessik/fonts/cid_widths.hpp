#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// The glyph widths of a CIDFont: its /W array and /DW.
namespace tessik::font_embedding {

// Widths of consecutive CIDs; an entry that is not a number is absent.
using WidthList = std::vector<std::optional<double>>;

// One group of the /W array.
struct WGroup {
    // `first [w1 w2 ...]`. Groups that name the same indirect array share one list.
    struct Singles {
        std::uint16_t first = 0;
        std::shared_ptr<const WidthList> widths;
    };
    // `first last w`: one width for every CID from first to last.
    struct Range {
        std::uint16_t first = 0;
        std::uint16_t last = 0;
        double width = 0;
    };
    std::variant<Singles, Range> value;
};

class CidWidths {
public:
    CidWidths() = default;
    CidWidths(std::vector<WGroup> groups, bool truncated, std::optional<double> default_width);

    // The groups in /W order.
    const std::vector<WGroup>& groups() const { return groups_; }
    // The /W array stopped being readable before its end.
    bool truncated() const { return truncated_; }
    // /DW; absent when missing or not a number (no width of 1000 is assumed).
    const std::optional<double>& default_width() const { return default_width_; }

    // The width (1/1000 text-space units) of the first group that covers the CID, absent when
    // that group's entry is; an uncovered CID takes /DW unless the array was truncated, after
    // which nothing is known about it.
    std::optional<double> width_for(std::uint16_t cid) const;

private:
    static constexpr std::uint32_t uncovered = UINT32_MAX;

    std::vector<WGroup> groups_;
    bool truncated_ = false;
    std::optional<double> default_width_;
    // For each CID up to the highest one covered, the index of the first group covering it, or
    // `uncovered`. Answers every lookup in constant time however many groups overlap.
    std::vector<std::uint32_t> first_covering_group_;
};

// /W and /DW of a CIDFont dictionary. Malformed /W content ends the group list and marks it
// truncated; only object resolution fails.
PdfResult<CidWidths> parse_cid_widths(const pdf::Document& document, const pdf::Dictionary& cid_font,
                                      work_ledger::WorkLedger& work);

}  // namespace tessik::font_embedding
