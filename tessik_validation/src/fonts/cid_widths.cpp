#include <tessik/fonts/cid_widths.hpp>

#include <algorithm>
#include <numeric>
#include <utility>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/intake/object_resolution.hpp>

namespace tessik::font_embedding {

namespace {

using fixed_ceilings::largest_cid;
constexpr std::size_t cid_count = std::size_t{largest_cid} + 1;

// The CIDs a group covers, as an inclusive range clipped to the CID space; none for an empty
// list or a range written backwards.
std::optional<std::pair<std::uint32_t, std::uint32_t>> covered_cids(const WGroup& group)
{
    if (const auto* singles = std::get_if<WGroup::Singles>(&group.value)) {
        if (singles->widths->empty()) {
            return std::nullopt;
        }
        const std::size_t end = std::min<std::size_t>(singles->first + singles->widths->size(), cid_count);
        return std::pair<std::uint32_t, std::uint32_t>(singles->first, static_cast<std::uint32_t>(end - 1));
    }
    const auto& range = std::get<WGroup::Range>(group.value);
    if (range.first > range.last) {
        return std::nullopt;
    }
    return std::pair<std::uint32_t, std::uint32_t>(range.first, range.last);
}

// One past the highest CID any group covers (0 when none does): the index need reach no further.
std::size_t covered_cid_end(const std::vector<WGroup>& groups)
{
    std::size_t end = 0;
    for (const WGroup& group : groups) {
        if (const auto cids = covered_cids(group)) {
            end = std::max<std::size_t>(end, std::size_t{cids->second} + 1);
        }
    }
    return end;
}

// Fills each CID with the first group that covers it. Every CID is filled once and skipped in
// constant amortised time afterwards (a "next unfilled CID" forest with path halving), so many
// overlapping groups cost no more than the covered CIDs plus the number of groups.
std::vector<std::uint32_t> first_covering_groups(const std::vector<WGroup>& groups, std::uint32_t uncovered)
{
    const std::size_t end = covered_cid_end(groups);
    std::vector<std::uint32_t> covering(end, uncovered);
    std::vector<std::uint32_t> next_unfilled(end + 1);
    std::iota(next_unfilled.begin(), next_unfilled.end(), 0U);
    const auto find = [&](std::uint32_t cid) {
        while (next_unfilled[cid] != cid) {
            next_unfilled[cid] = next_unfilled[next_unfilled[cid]];
            cid = next_unfilled[cid];
        }
        return cid;
    };
    std::size_t filled = 0;
    // Once every CID has its group the later groups change nothing. An index must stay below
    // `uncovered`; only a /W of more than four billion groups (tens of gigabytes) could reach it.
    for (std::size_t index = 0; index < groups.size() && filled < end && index < uncovered; ++index) {
        const auto cids = covered_cids(groups[index]);
        if (!cids) {
            continue;
        }
        // last < end, so cid + 1 reaches at most the forest's final root, which is never filled.
        const auto [first, last] = *cids;
        for (std::uint32_t cid = find(first); cid <= last; cid = find(cid + 1)) {
            covering[cid] = static_cast<std::uint32_t>(index);
            next_unfilled[cid] = cid + 1;
            ++filled;
        }
    }
    return covering;
}

std::optional<std::uint16_t> cid_value(const std::optional<std::int64_t>& value)
{
    if (!value || *value < 0 || *value > largest_cid) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// The widths of an inner array: at most its first 65,536 elements, each a number or absent.
PdfResult<WidthList> read_width_list(const pdf::Document& document, pdf::Array elements,
                                     const limits::SafetyLimits& limits)
{
    WidthList widths;
    widths.reserve(std::min(elements.size(), cid_count));
    for (const pdf::Object& element : elements.first(std::min(elements.size(), cid_count))) {
        const auto width = resolved_float(document, limits, element);
        if (!width) {
            return std::unexpected(width.error());
        }
        widths.push_back(width->transform([](float value) { return static_cast<double>(value); }));
    }
    return widths;
}

// Walks /W. Inner arrays reached through a reference are read once per validation (through its
// memo): a hostile array may name the same 65,536-element array in every group, at a few bytes
// per group.
class WidthsReader {
public:
    WidthsReader(const pdf::Document& document, work_ledger::WorkLedger& work)
        : document_(document), work_(work), limits_(work.limits())
    {
    }

    // The groups, and whether the walk stopped before the end of the array.
    PdfResult<bool> read(pdf::Array w, std::vector<WGroup>& groups)
    {
        std::size_t index = 0;
        while (index < w.size()) {
            const auto first = resolved_integer(document_, limits_, w[index]);
            if (!first) {
                return std::unexpected(first.error());
            }
            const auto first_cid = cid_value(*first);
            if (!first_cid || index + 1 >= w.size()) {
                return true;
            }
            const auto step = read_group(*first_cid, w.subspan(index + 1), groups);
            if (!step) {
                return std::unexpected(step.error());
            }
            if (*step == 0) {
                return true;
            }
            index += *step;
        }
        return false;
    }

private:
    // Reads the group that starts with `first`; `rest` holds the elements after it. The number
    // of elements taken, counting `first`, or 0 when the walk stops here.
    PdfResult<std::size_t> read_group(std::uint16_t first, pdf::Array rest, std::vector<WGroup>& groups)
    {
        const auto second = object_resolution::resolve_optional(document_, rest[0], limits_.max_reference_depth);
        if (!second) {
            return std::unexpected(second.error());
        }
        if (*second == nullptr) {
            return 0;
        }
        if (const auto elements = (*second)->as_array()) {
            auto widths = width_list(rest[0], **second, *elements);
            if (!widths) {
                return std::unexpected(widths.error());
            }
            groups.push_back(WGroup{WGroup::Singles{.first = first, .widths = std::move(*widths)}});
            return elements->size() > cid_count ? 0 : 2;
        }
        const auto last = cid_value((*second)->as_integer());
        if (!last || rest.size() < 2) {
            return 0;
        }
        const auto width = resolved_float(document_, limits_, rest[1]);
        if (!width) {
            return std::unexpected(width.error());
        }
        if (!*width) {
            return 0;
        }
        groups.push_back(WGroup{WGroup::Range{.first = first, .last = *last, .width = static_cast<double>(**width)}});
        return 3;
    }

    PdfResult<std::shared_ptr<const WidthList>> width_list(const pdf::Object& written, const pdf::Object& resolved,
                                                           pdf::Array elements)
    {
        const auto read = [&] { return read_width_list(document_, elements, limits_); };
        if (written.is_reference()) {
            return work_.memo().derived<object_memo::Derived::CidWidthList>(
                object_memo::Source::reached(written, resolved), read);
        }
        auto widths = read();
        if (!widths) {
            return std::unexpected(widths.error());
        }
        return std::make_shared<const WidthList>(std::move(*widths));
    }

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
};

PdfResult<std::optional<double>> default_width(const pdf::Document& document, const pdf::Dictionary& cid_font,
                                               const limits::SafetyLimits& limits)
{
    const pdf::Object* entry = cid_font.find("DW");
    if (entry == nullptr) {
        return std::nullopt;
    }
    const auto width = resolved_float(document, limits, *entry);
    if (!width) {
        return std::unexpected(width.error());
    }
    return width->transform([](float value) { return static_cast<double>(value); });
}

}  // namespace

CidWidths::CidWidths(std::vector<WGroup> groups, bool truncated, std::optional<double> default_width)
    : groups_(std::move(groups)), truncated_(truncated), default_width_(default_width)
{
    first_covering_group_ = first_covering_groups(groups_, uncovered);
}

std::optional<double> CidWidths::width_for(std::uint16_t cid) const
{
    const std::uint32_t index = cid < first_covering_group_.size() ? first_covering_group_[cid] : uncovered;
    if (index == uncovered) {
        return truncated_ ? std::nullopt : default_width_;
    }
    const WGroup& group = groups_[index];
    if (const auto* singles = std::get_if<WGroup::Singles>(&group.value)) {
        return (*singles->widths)[cid - singles->first];
    }
    return std::get<WGroup::Range>(group.value).width;
}

PdfResult<CidWidths> parse_cid_widths(const pdf::Document& document, const pdf::Dictionary& cid_font,
                                      work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    const auto dw = default_width(document, cid_font, limits);
    if (!dw) {
        return std::unexpected(dw.error());
    }
    const auto w = resolved_entry(document, cid_font, "W", limits);
    if (!w) {
        return std::unexpected(w.error());
    }
    const auto w_array = *w == nullptr ? std::nullopt : (*w)->as_array();
    std::vector<WGroup> groups;
    bool truncated = false;
    if (w_array) {
        const auto stopped = WidthsReader(document, work).read(*w_array, groups);
        if (!stopped) {
            return std::unexpected(stopped.error());
        }
        truncated = *stopped;
    }
    return CidWidths(std::move(groups), truncated, *dw);
}

}  // namespace tessik::font_embedding
