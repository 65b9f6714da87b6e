#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/finding_replay.hpp>
#include <tessik/findings.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// The page-by-page walk over the annotations of the pages' /Annots arrays, shared by every
// inspection that looks at annotations.
namespace tessik::page_annotations {

// One /Annots array as the document holds it: listings of the same array have the same identity.
using ArrayIdentity = std::pair<const pdf::Object*, std::size_t>;
ArrayIdentity identity_of(pdf::Array array);

// The /Annots arrays one walk over the pages has met, and for each the positions that a later
// listing of the same array looks at again. The page tree may list one page many times, and pages
// may share one array: a later listing names the same annotations, and what the walk learnt at the
// first listing spares it the rest, so that the listing costs what it adds under its own page
// number, not the length of the array.
class AnnotationListings {
public:
    // Counts the positions it looks at in the counts of `work`, the validation's ledger. When the
    // validation does not reuse repeated work, every listing looks at every position.
    explicit AnnotationListings(work_ledger::WorkLedger& work)
        : counts_(&work.counts()), reuse_repeated_work_(work.reuses_repeated_work())
    {
    }

    // Whether a later listing is served from what an earlier one learnt; else each is looked at
    // in full.
    bool serves_later_listings() const { return reuse_repeated_work_; }

    // Looks at one position of the array; answers whether later listings of the array look at it
    // again.
    using PositionVisit = std::function<PdfResult<bool>(std::size_t position)>;

    // Calls visit(position) for the positions of `array` that this listing looks at: every one at
    // the array's first listing, later only those whose visit answered true. An error of visit
    // ends the call, and the array then counts as not listed yet.
    PdfResult<void> for_each_position(pdf::Array array, const PositionVisit& visit);

    // Whether a listing of `array` has been looked at in full, so that a further listing looks
    // only at the positions it reports again.
    bool listed_before(pdf::Array array) const;

private:
    work_ledger::WorkCounts* counts_;
    bool reuse_repeated_work_;
    // By the array's identity: the positions to look at again.
    std::map<ArrayIdentity, std::vector<std::size_t>> revisited_;
};

// What the visits of a walk read of a page dictionary besides its number, when that is all they
// read of it: listings of one /Annots array under page dictionaries that agree on it report alike.
using PageFacts = std::array<std::uint64_t, 5>;
// The facts a walk reads of `page`; absent when it cannot tell, and then the page dictionary
// itself stands for them.
using PageFactsOf = std::function<std::optional<PageFacts>(const pdf::Dictionary& page)>;

// What one listing repeats: an /Annots array (its identity) or a value a page dictionary holds
// (its address, no size), under one page dictionary (the address of its entries) or what the
// walk reads of it.
struct ListingKey {
    const void* value = nullptr;
    std::size_t size = 0;
    const void* page = nullptr;
    PageFacts page_facts{};

    auto operator<=>(const ListingKey&) const = default;
};

// The findings a listing of part of a page written in place adds (its annotation dictionaries,
// its /AA), kept to be added again under the page numbers of later listings without looking at
// that part again. Once every reference in reach was followed at an earlier listing, a listing
// reports what the part written in place and the page dictionary give, with its own page in the
// contexts: the walks record such a listing with a stand-in for the page's context, and serve
// the later ones of its key from the record with their own page's context in its place. A record
// keeps the findings themselves only for lists that still keep further runs; for the others, the
// number of findings, so that many page dictionaries sharing one array keep little each.
class ListingFindings {
public:
    // Counts the findings it reports again in the counts of `work`, the validation's ledger: each
    // finding pushed again counts one, and each list that a served listing only added a count to
    // counts one. When the validation does not reuse repeated work it records and serves nothing,
    // and the walks that report through it look at every listing in full.
    explicit ListingFindings(work_ledger::WorkLedger& work)
        : work_(work), counts_(work.counts()), reuse_repeated_work_(work.reuses_repeated_work()),
          stand_in_(finding_replay::stand_in_context(0))
    {
    }

    // The validation's ledger and its counts, which the walks that report through it charge too.
    work_ledger::WorkLedger& work() const { return work_; }
    work_ledger::WorkCounts& counts() const { return counts_; }

    // The context text naming the page that the page list lists at `page_number`.
    static std::string page_context(std::uint32_t page_number);

    // Pushes the finding onto `list`. While a listing is recorded, keeps it and pushes it with the
    // page's context in place of the stand-in.
    void report(report::FindingList& list, report::RuleFailure&& finding);

    // Adds what the record of `key` holds under `page_number` and answers true; false when there
    // is no record, or when it does not reuse repeated work. Once a list keeps no further run, its
    // findings are only counted: one naming a new page number never equals a kept one.
    bool serve(const ListingKey& key, std::uint32_t page_number);

    // A listing of part of a page, handed the context text that names the page in its findings.
    using Listing = std::function<PdfResult<void>(std::string_view page_context)>;

    // Runs `listing`, the listing of `key` under `page_number`, handing it a stand-in for the
    // page's context, and keeps what it reports through report() as the record of `key` when it
    // succeeds and each finding names its page. Without reusing repeated work it hands the
    // listing the page's context and records nothing. Listings are not nested.
    PdfResult<void> record(const ListingKey& key, std::uint32_t page_number, const Listing& listing);

private:
    // What one list got: the number of findings, and while the list may keep them as runs, the
    // findings in order, written with the stand-in.
    struct ListRecord {
        report::FindingList* list = nullptr;
        report::FindingList recorded;
        std::size_t findings = 0;

        // The list keeps no further run: a listing of the record is only counted.
        bool only_counted() const;
    };

    void record_finding(report::FindingList& list, const report::RuleFailure& finding);

    work_ledger::WorkLedger& work_;
    work_ledger::WorkCounts& counts_;
    bool reuse_repeated_work_;
    std::map<ListingKey, std::vector<ListRecord>> records_;
    std::vector<ListRecord>* recording_ = nullptr;
    // A finding of the recorded listing names no page: that listing gets no record.
    bool recording_abandoned_ = false;
    // What a recorded listing names its page with, and the context of that page.
    std::string stand_in_;
    std::string recorded_page_;
};

// One annotation of the walk: the context text that names its page in findings (the page number
// counts every entry of the page list from 1; a recorded listing gets a stand-in), the position
// in the page's /Annots (from 0, counting every element), the identifier when the element is a
// reference, the page dictionary and the resolved element, which need not be a dictionary. An
// error ends the walk.
using PageAnnotationVisit =
    std::function<PdfResult<void>(std::string_view page_context, std::size_t index,
                                  std::optional<PdfObjectId> object_id, const pdf::Dictionary& page,
                                  const pdf::Object& annotation)>;

// The walk of for_each_page_annotation one page at a time, for an inspection that looks at more of
// each page between the pages' annotations.
class PageAnnotationWalk {
public:
    // The visits report their findings through `findings`, which serves listings again, and read
    // of the page dictionary what `page_facts` tells (nothing but its number when it is empty).
    // The annotations are met through an object walk charged to `work`: each annotation written
    // as a reference is marked seen at its first position, and each position of an /Annots array
    // is a step at the array's first listing.
    PageAnnotationWalk(const pdf::Document& document, work_ledger::WorkLedger& work, ListingFindings& findings,
                       PageFactsOf page_facts = {});

    // Visits the annotations of `page`, the page list's entry `page_number`. The first listing of
    // an /Annots array visits every position, a later one only the dictionaries written in place,
    // and records what they report under what the walk reads of the page; once recorded, a
    // listing of the array under a page that agrees on it visits nothing: `findings` adds the
    // record.
    PdfResult<void> visit_page(std::uint32_t page_number, const pdf::Dictionary& page, const PageAnnotationVisit& visit);

    // The /Annots array of `page`; absent when its value is not an array.
    PdfResult<std::optional<pdf::Array>> annotations_of(const pdf::Dictionary& page) const;

private:
    PdfResult<void> visit_positions(std::string_view page_context, const pdf::Dictionary& page, pdf::Array array,
                                    const PageAnnotationVisit& visit);

    const pdf::Document& document_;
    object_walk::ObjectWalk walk_;
    AnnotationListings listings_;
    ListingFindings& findings_;
    PageFactsOf page_facts_;
};

// Visits the annotations of every page in order, reading of the pages what `page_facts` tells.
// An element written as a reference is visited under its first position only; a dictionary
// written in place is visited at the first listing of its array and at the first later one under
// each page that agrees on the facts, and later listings add what `findings` recorded there;
// anything else written in place is visited at the first listing only. Pages that are not
// dictionaries, /Annots values that are not arrays and elements that do not resolve are passed
// over; only a resolution error (ReferenceDepth) or an error of `visit` ends the walk.
PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         work_ledger::WorkLedger& work, ListingFindings& findings,
                                         const PageFactsOf& page_facts, const PageAnnotationVisit& visit);

// The page facts of a walk whose visits read nothing of the page dictionary but its number.
std::optional<PageFacts> no_page_facts(const pdf::Dictionary& page);

}  // namespace tessik::page_annotations
