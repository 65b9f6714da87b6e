#include <tessik/content/content_summary.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/decoded_streams.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/spare_buffers.hpp>

#include "content_walk_guards.hpp"

#include <limits>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessik::content_support {

namespace {

PdfError content_decode_limit(const limits::SafetyLimits& limits)
{
    return error::ContentDecodeLimit{limits.max_decoded_stream_size};
}

// Calls visit(identity, stream, depth) for every stream of a /Contents value (a stream, or arrays
// of them, nested), in document order, and fails with ReferenceDepth past the depth limit; each
// entry visited is counted in the ledger. Nested arrays are walked with an explicit stack, so a
// hostile nesting cannot exhaust the native stack whatever the limit. An array nested in the
// array is not valid, yet readers follow it: each indirect one is followed where it is first met
// and passed over after, so that arrays listing one another twice cost what they hold, not two
// to the power of their nesting.
template <typename Visit>
PdfResult<void> for_each_content_stream(const pdf::Document& document, const pdf::Object& contents,
                                        std::size_t max_depth, std::size_t depth, work_ledger::WorkLedger& work,
                                        Visit visit)
{
    struct Pending {
        const pdf::Object* object;
        std::size_t depth;
    };
    std::vector<Pending> pending{{&contents, depth}};
    std::set<PdfObjectId> arrays_followed;
    while (!pending.empty()) {
        const auto [object, at_depth] = pending.back();
        pending.pop_back();
        if (at_depth > max_depth) {
            return std::unexpected(PdfError(error::ReferenceDepth{max_depth}));
        }
        ++work.counts().visited_content_entries;
        const std::optional<PdfObjectId> identity = identity_of(*object);
        const auto resolved = object_resolution::resolve_optional(document, *object, max_depth);
        if (!resolved) {
            return std::unexpected(std::move(resolved.error()));
        }
        if (*resolved == nullptr) {
            continue;
        }
        if (const auto array = (*resolved)->as_array()) {
            if (identity && !arrays_followed.insert(*identity).second) {
                continue;
            }
            for (auto element = array->rbegin(); element != array->rend(); ++element) {
                pending.push_back({&*element, at_depth + 1});
            }
        } else if ((*resolved)->as_stream()) {
            if (auto visited = visit(identity, **resolved, at_depth); !visited) {
                return visited;
            }
        }
    }
    return {};
}

// The /Contents value of every page listing, each page once, in the order of first listing;
// `listed_again` receives those of pages listed more than once.
std::vector<const pdf::Object*> distinct_page_contents(const pdf::Document& document,
                                                       std::span<const page_tree::PageEntry> pages,
                                                       std::unordered_set<const pdf::Object*>& listed_again)
{
    std::vector<const pdf::Object*> distinct;
    std::unordered_set<const pdf::Object*> listed;
    for (const auto& entry : pages) {
        const auto page = entry.resolve(document);
        const pdf::Object* contents = page ? page->find("Contents") : nullptr;
        if (contents == nullptr) {
            continue;
        }
        if (listed.insert(contents).second) {
            distinct.push_back(contents);
        } else {
            listed_again.insert(contents);
        }
    }
    return distinct;
}

}  // namespace

void DecodeCache::expect_page_listings(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                       work_ledger::WorkLedger& work)
{
    const auto count = [&](std::optional<PdfObjectId> identity, const pdf::Object&, std::size_t) -> PdfResult<void> {
        if (identity) {
            Entry& entry = entries_[*identity];
            std::uint32_t& left = entry.page_listings_left;
            entry.listed_repeatedly = entry.listed_repeatedly || left > 0;
            left = left == std::numeric_limits<std::uint32_t>::max() ? left : left + 1;
        }
        return {};
    };
    for (const pdf::Object* contents : distinct_page_contents(document, pages, repeated_pages_)) {
        // A /Contents value the walk refuses ends the walk, so what was counted of it never matters.
        (void)for_each_content_stream(document, *contents, work.limits().max_reference_depth, 0, work, count);
    }
}

bool DecodeCache::page_listed_repeatedly(const pdf::Object& contents) const
{
    return repeated_pages_.contains(&contents);
}

void DecodeCache::page_listing_ran(PdfObjectId id)
{
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.page_listings_left == 0) {
        return;
    }
    if (--found->second.page_listings_left == 0) {
        found->second.bytes.reset();
    }
}

bool DecodeCache::listed_repeatedly(PdfObjectId id) const
{
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.listed_repeatedly;
}

std::shared_ptr<const std::string> DecodeCache::kept(PdfObjectId id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.bytes;
}

bool DecodeCache::counted(PdfObjectId id) const
{
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.counted;
}

void DecodeCache::keep(PdfObjectId id, std::shared_ptr<const std::string> bytes)
{
    Entry& entry = entries_[id];
    entry.bytes = std::move(bytes);
    entry.counted = true;
}

void DecodeCache::mark_counted(PdfObjectId id) { entries_[id].counted = true; }

PdfResult<std::string> decode_content_stream(const pdf::Document& document, const pdf::Object& stream,
                                             work_ledger::WorkLedger& work, bool charged_before)
{
    const auto body = stream.as_stream();
    if (!body) {
        return std::string();
    }
    const limits::SafetyLimits& limits = work.limits();
    // Decoded into a spare buffer of the thread, whose pages are mapped already; the callers give
    // it back.
    auto charged = decoded_streams::decode_content(document, *body, work, pdf::spare_buffers::take<std::string>(),
                                                   charged_before);
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (decoded) {
        return std::move(*decoded);
    }
    if (decoded.error().kind == pdf::ErrorKind::DecodeLimit || body->data().size() > limits.max_decoded_stream_size) {
        return std::unexpected(content_decode_limit(limits));
    }
    // The stored bytes stand in for the decoded ones, and count as they do, beside what the
    // failed decode cost.
    if (!charged_before) {
        if (auto counted = work.charge_decoded_content(body->data().size()); !counted) {
            return std::unexpected(std::move(counted.error()));
        }
    }
    return std::string(body->data());
}

PdfResult<std::shared_ptr<const std::string>> decode_content_stream_cached(const pdf::Document& document,
                                                                          const pdf::Object& stream,
                                                                          std::optional<PdfObjectId> identity,
                                                                          DecodeCache& cache,
                                                                          work_ledger::WorkLedger& work)
{
    if (identity) {
        if (auto kept = cache.kept(*identity)) {
            return kept;
        }
    }
    auto decoded = decode_content_stream(document, stream, work, identity && cache.counted(*identity));
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    auto shared = pdf::spare_buffers::shared_string(std::move(*decoded));
    if (identity) {
        cache.keep(*identity, shared);
    }
    return shared;
}

PdfResult<void> check_content_streams(const pdf::Document& document, const pdf::Object& contents,
                                      DecodeCache& cache, work_ledger::WorkLedger& work, std::size_t depth)
{
    return for_each_content_stream(
        document, contents, work.limits().max_reference_depth, depth, work,
        [&](std::optional<PdfObjectId> identity, const pdf::Object& stream, std::size_t) -> PdfResult<void> {
            if (identity && cache.counted(*identity)) {
                return {};
            }
            auto decoded = decode_content_stream(document, stream, work);
            if (!decoded) {
                return std::unexpected(std::move(decoded.error()));
            }
            pdf::spare_buffers::give(std::move(*decoded));
            if (identity) {
                cache.mark_counted(*identity);  // the bytes are not needed again
            }
            return {};
        });
}

PdfResult<std::vector<ListedContentStream>> listed_content_streams(const pdf::Document& document,
                                                                  const pdf::Object& contents, std::size_t max_depth,
                                                                  std::size_t depth, work_ledger::WorkLedger& work)
{
    std::vector<ListedContentStream> streams;
    auto listed = for_each_content_stream(
        document, contents, max_depth, depth, work,
        [&](std::optional<PdfObjectId> identity, const pdf::Object& stream, std::size_t at_depth) -> PdfResult<void> {
            streams.push_back(ListedContentStream{identity, *stream.as_stream(), at_depth});
            return {};
        });
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    return streams;
}

PdfResult<void> check_content_limits(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     work_ledger::WorkLedger& work)
{
    DecodeCache cache;
    // A page listed again has nothing left to count.
    std::unordered_set<const pdf::Object*> checked_pages;
    for (const auto& entry : pages) {
        const auto page = entry.resolve(document);
        if (!page) {
            return std::unexpected(PdfError(error::UnexpectedObject{"page is not a dictionary"}));
        }
        const pdf::Object* contents = (*page).find("Contents");
        if (contents == nullptr || !checked_pages.insert(contents).second) {
            continue;
        }
        if (auto checked = check_content_streams(document, *contents, cache, work, 0); !checked) {
            return checked;
        }
    }
    return {};
}

}  // namespace tessik::content_support
