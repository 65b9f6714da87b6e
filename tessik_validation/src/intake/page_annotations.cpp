#include <tessik/intake/page_annotations.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace tessik::page_annotations {

// Identity is where the elements are stored and how many there are, not what they hold: two arrays
// with equal contents but separate storage are different listings.
ArrayIdentity identity_of(pdf::Array array) { return {array.data(), array.size()}; }

// The visitor returns true for a position that later listings must visit again. If it does so for
// 1 and 3 out of five, the first pass visits 0 to 4 and the next one just 1 and 3. With reuse
// switched off, each pass covers the whole array.
PdfResult<void> AnnotationListings::for_each_position(pdf::Array array, const PositionVisit& visit)
{
    const ArrayIdentity key = identity_of(array);
    if (const auto listed = revisited_.find(key); listed != revisited_.end() && reuse_repeated_work_) {
        for (const std::size_t position : listed->second) {
            ++counts_->annotation_positions_visited;
            if (auto visited = visit(position); !visited) {
                return std::unexpected(visited.error());
            }
        }
        return {};
    }
    std::vector<std::size_t> again;
    for (std::size_t position = 0; position < array.size(); ++position) {
        ++counts_->annotation_positions_visited;
        const auto visited = visit(position);
        if (!visited) {
            return std::unexpected(visited.error());
        }
        if (*visited) {
            again.push_back(position);
        }
    }
    // Stored after a complete pass, so an array whose visit failed does not count as listed.
    revisited_.insert_or_assign(key, std::move(again));
    return {};
}

bool AnnotationListings::listed_before(pdf::Array array) const { return revisited_.contains(identity_of(array)); }

std::string ListingFindings::page_context(std::uint32_t page_number) { return fmt::format("page {}", page_number); }

void ListingFindings::report(report::FindingList& list, report::RuleFailure&& finding)
{
    if (recording_ == nullptr) {
        list.push(std::move(finding));
        return;
    }
    const finding_replay::ContextRewrite rewrite(stand_in_, recorded_page_);
    if (!rewrite.applies_to(finding.description)) {
        // Reported again it would not name its page: the listing is not recorded.
        recording_abandoned_ = true;
        list.push(std::move(finding));
        return;
    }
    if (!recording_abandoned_) {
        // Recorded before the list grows, so only_counted() judges the list as it stood when this
        // finding arrived, and one that fills the last kept run is still stored in full.
        record_finding(list, finding);
    }
    list.push(rewrite.finding(finding));
}

void ListingFindings::record_finding(report::FindingList& list, const report::RuleFailure& finding)
{
    // One record per target list, in the order the lists were first reported to. The count goes on
    // rising after findings are no longer stored.
    auto record = std::ranges::find(*recording_, &list, &ListRecord::list);
    if (record == recording_->end()) {
        record = recording_->insert(record, ListRecord{.list = &list, .recorded = {}});
    }
    ++record->findings;
    if (!record->only_counted()) {
        record->recorded.push(finding);
    }
}

// Returns false when there is nothing to replay, and the caller must then walk the listing. A
// record without findings still returns true: that listing is known to report nothing.
bool ListingFindings::serve(const ListingKey& key, std::uint32_t page_number)
{
    const auto recorded = records_.find(key);
    if (recorded == records_.end() || !reuse_repeated_work_) {
        return false;
    }
    const std::string page = page_context(page_number);
    const finding_replay::ContextRewrite rewrite(stand_in_, page);
    for (const ListRecord& record : recorded->second) {
        if (record.only_counted()) {
            // Each finding names this listing's page, so it equals neither the first nor the
            // last kept run: the list counts it and is no longer complete or uniform.
            ++counts_.listing_findings_replayed;
            finding_replay::append_again(
                *record.list, {.findings = record.findings, .onto_last = 0, .all_last = false, .all_first = false}, 1);
        } else {
            counts_.listing_findings_replayed += record.findings;
            finding_replay::append_rewritten(*record.list, record.recorded, rewrite);
        }
    }
    return true;
}

bool ListingFindings::ListRecord::only_counted() const
{
    return list->runs().size() >= report::FindingList::retained_runs;
}

PdfResult<void> ListingFindings::record(const ListingKey& key, std::uint32_t page_number, const Listing& listing)
{
    if (!reuse_repeated_work_) {
        return listing(page_context(page_number));
    }
    std::vector<ListRecord> recorded;
    recording_ = &recorded;
    recording_abandoned_ = false;
    recorded_page_ = page_context(page_number);
    const auto listed = listing(stand_in_);
    // The pointer refers to a local vector, so it is cleared before any return that follows.
    recording_ = nullptr;
    // Findings already pushed stay in their lists, but nothing is stored, so the next listing with
    // this key is walked again.
    if (!listed || recording_abandoned_) {
        return listed;
    }
    for (ListRecord& record : recorded) {
        if (record.only_counted()) {
            // The list keeps no further run: the record only counts from now on.
            record.recorded = {};
        }
    }
    records_.insert_or_assign(key, std::move(recorded));
    return {};
}

PageAnnotationWalk::PageAnnotationWalk(const pdf::Document& document, work_ledger::WorkLedger& work,
                                       ListingFindings& findings, PageFactsOf page_facts)
    : document_(document), walk_(document, work),
      listings_(findings.work()),
      findings_(findings),
      page_facts_(std::move(page_facts))
{
}

// Returns default facts, not an empty optional. The key then leaves the page out, and pages
// sharing an array can share one record.
std::optional<PageFacts> no_page_facts(const pdf::Dictionary&) { return PageFacts{}; }

PdfResult<void> PageAnnotationWalk::visit_page(std::uint32_t page_number, const pdf::Dictionary& page,
                                               const PageAnnotationVisit& visit)
{
    const auto array = annotations_of(page);
    if (!array) {
        return std::unexpected(array.error());
    }
    if (!*array) {
        return {};
    }
    const auto facts = page_facts_ ? page_facts_(page) : std::nullopt;
    // Without facts the key holds the address of the page's own entries, so a record is replayed
    // just for the same page dictionary. With facts, pages whose facts are equal share it.
    const ListingKey key{.value = (*array)->data(),
                         .size = (*array)->size(),
                         .page = facts ? nullptr : page.entries().data(),
                         .page_facts = facts.value_or(PageFacts{})};
    if (findings_.serve(key, page_number)) {
        return {};
    }
    // A reference is visited once, at its first listing. A dictionary written in place is part of
    // the page and is visited again with a later listing of it, which is recorded; whatever else
    // is written in place names no annotation, and one visit shows that.
    const auto walk = [&](std::string_view page_context) {
        return visit_positions(page_context, page, **array, visit);
    };
    // The first listing is not recorded, because it also reports on references, which later
    // listings skip. If pages 1, 2 and 3 share an array and a key, page 1 is walked in full, page
    // 2 is recorded and page 3 is served, provided reuse is on and the recording held.
    return listings_.listed_before(**array) ? findings_.record(key, page_number, walk)
                                            : walk(ListingFindings::page_context(page_number));
}

PdfResult<void> PageAnnotationWalk::visit_positions(std::string_view page_context, const pdf::Dictionary& page,
                                                    pdf::Array array, const PageAnnotationVisit& visit)
{
    // A later listing reads again only what the first one found written in place: its steps were
    // charged then, whether later listings are served from records or not.
    const bool first_listing = !listings_.listed_before(array);
    return listings_.for_each_position(array, [&](std::size_t index) -> PdfResult<bool> {
        if (first_listing) {
            if (auto charged = walk_.charge_step(); !charged) {
                return std::unexpected(charged.error());
            }
        }
        const pdf::Object& element = array[index];
        std::optional<PdfObjectId> object_id;
        if (const auto reference = element.as_reference()) {
            object_id = object_resolution::object_id_of(*reference);
            // Marks last for the whole walk, not one page, so an annotation referenced from two
            // pages is visited with the first of them. The step for this position has been charged
            // by then.
            if (!walk_.mark(*object_id)) {
                return false;
            }
        }
        const auto annotation =
            object_resolution::resolve_optional(document_, element, walk_.limits().max_reference_depth);
        if (!annotation) {
            return std::unexpected(annotation.error());
        }
        if (*annotation == nullptr) {
            return false;
        }
        if (auto visited = visit(page_context, index, object_id, page, **annotation); !visited) {
            return std::unexpected(visited.error());
        }
        // True just for a dictionary written in place. A reference gives false even on its first
        // visit, since its mark would turn a second one away.
        return !object_id && object_resolution::dictionary_based(**annotation).has_value();
    });
}

PdfResult<std::optional<pdf::Array>> PageAnnotationWalk::annotations_of(const pdf::Dictionary& page) const
{
    const auto annots =
        object_resolution::resolved_entry(document_, page, "Annots", walk_.limits().max_reference_depth);
    if (!annots) {
        return std::unexpected(annots.error());
    }
    // A missing /Annots and one that is not an array both read as a page without annotations; only
    // a failed resolution is an error.
    return *annots != nullptr ? (*annots)->as_array() : std::nullopt;
}

PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         work_ledger::WorkLedger& work, ListingFindings& findings,
                                         const PageFactsOf& page_facts, const PageAnnotationVisit& visit)
{
    PageAnnotationWalk walk(document, work, findings, page_facts);
    std::uint32_t page_number = 0;
    for (const page_tree::PageEntry& entry : pages) {
        // Counted before the page is resolved, so one that cannot be read still uses up its
        // number: if the second entry is skipped, the third is still page 3.
        ++page_number;
        const auto page = entry.resolve(document);
        if (!page) {
            continue;
        }
        if (auto visited = walk.visit_page(page_number, *page, visit); !visited) {
            return visited;
        }
    }
    return {};
}

}  // namespace tessik::page_annotations
