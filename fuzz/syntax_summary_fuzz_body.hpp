#pragma once

// The work of the syntax summary fuzz target, shared with the test that replays kept inputs: scans
// the bytes, loads them as validation does (repaired copy and lenient reading included), then
// gathers the raw-syntax summary and the stream safety findings over the input as it came. The
// bytes are also read as a PKCS#7 signature, the one binary format the stream checks parse. Beyond
// crashes it aborts when the two summaries disagree on the flags they share, when a stream list is
// not ascending and free of repeats, or when a located raw stream lies outside the input.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/intake/stream_safety.hpp>
#include <tessik/intake/syntax.hpp>
#include <tessik/intake/syntax_scan.hpp>
#include <tessik/intake/validation_preparation.hpp>
#include <tessik/limits.hpp>

#include "fuzz_check.hpp"

namespace tessik::fuzz {

// The defaults, with a decode cap that stops decompression bombs fast.
inline limits::SafetyLimits syntax_summary_limits()
{
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    limits.max_decoded_stream_size = 1 << 20;
    limits.max_total_decoded_content_size = 4 << 20;
    return limits;
}

inline bool strictly_ascending(const std::vector<model::PdfObjectId>& ids)
{
    return std::ranges::is_sorted(ids) && std::ranges::adjacent_find(ids) == ids.end();
}

inline void check_stream_safety(const stream_safety::StreamSafetySummary& streams, const syntax::SyntaxSummary& syntax)
{
    require(streams.has_odd_hex_string == syntax.has_odd_hex_string &&
                streams.has_non_hex_character == syntax.has_non_hex_character &&
                streams.has_invalid_xref_subsection_spacing == syntax.has_invalid_xref_subsection_spacing &&
                streams.has_invalid_xref_eol == syntax.has_invalid_xref_eol &&
                streams.has_rebuilt_xref == syntax.has_rebuilt_xref &&
                streams.has_invalid_indirect_object_syntax == syntax.has_invalid_indirect_object_syntax &&
                streams.unread_objects == syntax.unread_objects,
            "the stream summary copies the syntax flags and unread objects");
    for (const auto* list : {&streams.lzw_filters, &streams.invalid_filters_pdfa2, &streams.xref_streams,
                             &streams.invalid_lengths, &streams.invalid_eol_markers,
                             &streams.invalid_signature_byte_ranges, &streams.invalid_signature_certificates,
                             &streams.invalid_signature_signer_counts, &streams.unread_objects}) {
        require(strictly_ascending(*list), "stream lists ascend without repeats");
    }
    std::vector<model::PdfObjectId> external;
    for (const stream_safety::StreamFailure& failure : streams.external_stream_entries) {
        require(!failure.keys.empty(), "an external stream entry names its keys");
        external.push_back(failure.object_id);
    }
    require(strictly_ascending(external), "external stream entries ascend without repeats");
}

inline void summarise_syntax(std::string_view input)
{
    static_cast<void>(stream_safety::parse_pkcs7_signed_data(input));

    const auto bytes = std::make_shared<const std::string>(input);
    const limits::SafetyLimits limits = syntax_summary_limits();
    const auto scan = syntax::scan_raw_index(*bytes, limits);
    if (!scan) {
        return;
    }
    work_ledger::WorkLedger work(limits);
    const auto document = model::load_document(bytes, work, *scan);
    if (!document) {
        return;
    }
    const auto syntax = syntax::inspect(*bytes, *document, limits, *scan);
    if (!syntax) {
        return;
    }
    for (const auto& [id, location] : syntax->raw_stream_locations) {
        require(location.data_start <= input.size(), "raw streams start in the input");
        require(!location.endstream || (*location.endstream >= location.data_start && *location.endstream < input.size()),
                "a raw stream's endstream follows its data in the input");
    }
    const auto streams = stream_safety::inspect(*document, limits, *bytes, *syntax, *scan);
    if (streams) {
        check_stream_safety(*streams, *syntax);
    }
}

}  // namespace tessik::fuzz
