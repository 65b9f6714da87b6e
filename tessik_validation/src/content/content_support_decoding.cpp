/*
 * Decodes content streams under one size limit per stream and another for the total, and checks a
 * document's pages against both. check_content_limits hands a page's /Contents to
 * check_content_streams, which walks nested arrays and decodes the streams it reaches through
 * decode_content_stream_cached. The cache and the running total are shared by all pages, so a
 * stream referenced from several pages is decoded and counted once.
 */
#include <tessik/content/content_support.hpp>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include <utility>
#include <vector>

namespace tessik::content_support {

namespace {

PdfError content_decode_limit(const limits::SafetyLimits& limits)
{
    return error::ContentDecodeLimit{limits.max_decoded_stream_size};
}

}  // namespace

// An object that is not a stream decodes to an empty string. When decoding fails for a reason
// other than the size limit, the undecoded bytes are returned instead of an error, provided they
// fit the limit themselves.
PdfResult<std::string> decode_content_stream(const pdf::Document& document, const pdf::Object& stream,
                                             const limits::SafetyLimits& limits)
{
    const auto body = stream.as_stream();
    if (!body) {
        return std::string();
    }
    auto decoded = document.decode_stream(*body, limits.max_decoded_stream_size);
    if (decoded) {
        if (decoded->size() > limits.max_decoded_stream_size) {
            return std::unexpected(content_decode_limit(limits));
        }
        return std::move(*decoded);
    }
    if (decoded.error().kind == pdf::ErrorKind::DecodeLimit || body->data().size() > limits.max_decoded_stream_size) {
        return std::unexpected(content_decode_limit(limits));
    }
    return std::string(body->data());
}

// A cache hit returns before the total is touched. The total changes only on success: with a limit
// of 100 and 80 used, a 30-byte stream fails and leaves it at 80, while a 20-byte one brings it to
// exactly 100 and passes.
PdfResult<std::shared_ptr<const std::string>> decode_content_stream_cached(const pdf::Document& document,
                                                                          const pdf::Object& stream,
                                                                          std::optional<PdfObjectId> identity,
                                                                          DecodeCache& cache,
                                                                          const limits::SafetyLimits& limits,
                                                                          std::size_t& running_total)
{
    if (identity) {
        if (const auto found = cache.find(*identity); found != cache.end()) {
            return found->second;
        }
    }
    auto decoded = decode_content_stream(document, stream, limits);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    std::size_t total = 0;
    // Overflow is tested first, since a wrapped sum could look small enough to pass the limit.
    if (__builtin_add_overflow(running_total, decoded->size(), &total) ||
        total > limits.max_total_decoded_content_size) {
        return std::unexpected(PdfError(error::TotalContentDecodeLimit{limits.max_total_decoded_content_size}));
    }
    running_total = total;
    auto shared = std::make_shared<const std::string>(std::move(*decoded));
    // Without an identity there is no key, so such a stream is decoded and counted again on each
    // call.
    if (identity) {
        cache.emplace(*identity, shared);
    }
    return shared;
}

PdfResult<void> check_content_streams(const pdf::Document& document, const pdf::Object& contents,
                                      DecodeCache& cache, const limits::SafetyLimits& limits,
                                      std::size_t& running_total, std::size_t depth)
{
    // Nested /Contents arrays are walked with an explicit stack, in document order, so a hostile
    // nesting cannot exhaust the native stack whatever the depth limit.
    struct Pending {
        const pdf::Object* object;
        std::size_t depth;
    };
    std::vector<Pending> pending{{&contents, depth}};
    while (!pending.empty()) {
        const auto [object, at_depth] = pending.back();
        pending.pop_back();
        // Depth grows by one per array level, and a depth equal to the limit still passes. This
        // also ends the walk of an array that holds a reference to itself.
        if (at_depth > limits.max_reference_depth) {
            return std::unexpected(PdfError(error::ReferenceDepth{limits.max_reference_depth}));
        }
        std::optional<PdfObjectId> identity;
        if (const auto reference = object->as_reference()) {
            identity = object_resolution::object_id_of(*reference);
        }
        const auto resolved = object_resolution::resolve_optional(document, *object, limits.max_reference_depth);
        if (!resolved) {
            return std::unexpected(std::move(resolved.error()));
        }
        if (*resolved == nullptr) {
            continue;
        }
        if (const auto array = (*resolved)->as_array()) {
            // The stack pops its last entry first, so elements go on in reverse: for [A B C], C is
            // pushed first and A is popped first.
            for (auto element = array->rbegin(); element != array->rend(); ++element) {
                pending.push_back({&*element, at_depth + 1});
            }
        } else if ((*resolved)->as_stream()) {
            // Only a failure matters to this walk; the decoded text of a referenced stream stays
            // in the cache for later references to it.
            auto decoded = decode_content_stream_cached(document, **resolved, identity, cache, limits, running_total);
            if (!decoded) {
                return std::unexpected(std::move(decoded.error()));
            }
        }
    }
    return {};
}

PdfResult<void> check_content_limits(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     const limits::SafetyLimits& limits)
{
    DecodeCache cache;
    std::size_t running_total = 0;
    for (const auto& entry : pages) {
        const auto page = entry.resolve(document);
        if (!page) {
            return std::unexpected(PdfError(error::UnexpectedObject{"page is not a dictionary"}));
        }
        if (const pdf::Object* contents = (*page).find("Contents")) {
            if (auto checked = check_content_streams(document, *contents, cache, limits, running_total, 0); !checked) {
                return checked;
            }
        }
    }
    return {};
}

}  // namespace tessik::content_support
