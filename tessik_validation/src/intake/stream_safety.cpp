#include <tessik/intake/stream_safety.hpp>
#include <tessik/pdf/lexical.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/pdf/document.hpp>

namespace tessik::stream_safety {
namespace {

using object_resolution::object_id_of;
using object_resolution::resolve_optional;

constexpr std::string_view stream_keyword = "stream";
constexpr std::array<std::string_view, 3> external_file_keys{"F", "FFilter", "FDecodeParms"};
constexpr std::array<std::string_view, 8> pdfa2_filters{"ASCIIHexDecode", "ASCII85Decode", "FlateDecode",
                                                        "RunLengthDecode", "CCITTFaxDecode", "JBIG2Decode",
                                                        "DCTDecode",      "JPXDecode"};
// A /Length beyond this is not taken as a declared length.
constexpr std::int64_t largest_declared_length = 4294967295LL;

using pdf::byte_at;

bool has_text_before(std::string_view input, std::size_t end, std::string_view text)
{
    return end >= text.size() && end <= input.size() && input.substr(end - text.size(), text.size()) == text;
}

// "stream" directly followed by CR LF or LF, the LF being the byte before the data.
bool stream_keyword_has_required_eol(std::string_view input, std::size_t data_start)
{
    if (data_start == 0 || data_start > input.size() || byte_at(input, data_start - 1) != '\n') {
        return false;
    }
    const std::size_t lf = data_start - 1;
    if (has_text_before(input, lf, stream_keyword)) {
        return true;
    }
    return lf > 0 && byte_at(input, lf - 1) == '\r' && has_text_before(input, lf - 1, stream_keyword);
}

// The declared length ends the data exactly at an end-of-line marker (CR LF, LF or CR) that
// directly precedes endstream. Compressed data may itself end with CR; a writer that then puts LF
// before endstream and counts the CR as data is right, although the bytes read as CR LF. Without
// this test the CR LF would be taken for the marker and the length reported one byte too large.
bool declared_stream_end_matches(std::string_view input, std::size_t data_start, std::size_t endstream,
                                 std::size_t declared)
{
    if (endstream > input.size() || data_start > endstream || declared > endstream - data_start) {
        return false;
    }
    const std::string_view marker = input.substr(data_start + declared, endstream - data_start - declared);
    return marker == "\r\n" || marker == "\n" || marker == "\r";
}

// The data length the file really stores: the declared length when it ends at the end-of-line
// marker before endstream, else up to that marker. Unlike the raw scan's data end
// (stream_data_end_before_eol), a missing marker is a finding here, not the end of the data.
std::optional<std::size_t> actual_length(std::string_view input, std::size_t data_start, std::size_t endstream,
                                         std::optional<std::size_t> declared)
{
    if (endstream > input.size()) {
        return std::nullopt;
    }
    if (declared && declared_stream_end_matches(input, data_start, endstream, *declared)) {
        return declared;
    }
    std::size_t end = 0;
    if (has_text_before(input, endstream, "\r\n")) {
        end = endstream - 2;
    } else if (endstream > 0 && (byte_at(input, endstream - 1) == '\r' || byte_at(input, endstream - 1) == '\n')) {
        end = endstream - 1;
    } else {
        return std::nullopt;
    }
    return end > data_start ? end - data_start : 0;
}

PdfError reference_depth(const limits::SafetyLimits& limits) { return error::ReferenceDepth{limits.max_reference_depth}; }

// A filter entry as the walks below see it: the object as written and, for the PDF/A-2 test, its
// decode parameters as written.
struct FilterItem {
    const pdf::Object* filter = nullptr;
    const pdf::Object* parameters = nullptr;
    std::size_t depth = 0;
};

// Follows a filter (a name or an array of filters, nested arrays included) with an explicit
// stack. Arrays nest at most max_reference_depth deep; an array reached again through the same
// reference is judged once. visit(resolved, parameters) returns true to stop at a decisive
// element; an unresolvable filter is passed as nullptr.
template <typename Visit>
PdfResult<bool> walk_filters(const pdf::Document& document, const limits::SafetyLimits& limits, FilterItem start,
                             Visit&& visit)
{
    std::vector<FilterItem> pending{start};
    // Arrays reached through a reference, by their place in the document's object table: only a
    // reference can make the walk come back to an array.
    std::unordered_set<const pdf::Object*> arrays_seen;
    while (!pending.empty()) {
        const FilterItem item = pending.back();
        pending.pop_back();
        if (item.depth > limits.max_reference_depth) {
            return std::unexpected(reference_depth(limits));
        }
        const auto resolved = resolve_optional(document, *item.filter, limits.max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto array = *resolved != nullptr ? (*resolved)->as_array() : std::nullopt;
        if (!array) {
            if (visit(*resolved, item.parameters)) {
                return true;
            }
            continue;
        }
        if (item.filter->is_reference() && !arrays_seen.insert(*resolved).second) {
            continue;
        }
        const auto parameters = item.parameters != nullptr ? resolve_optional(document, *item.parameters,
                                                                              limits.max_reference_depth)
                                                           : PdfResult<const pdf::Object*>(nullptr);
        if (!parameters) {
            return std::unexpected(parameters.error());
        }
        const auto parameter_array = *parameters != nullptr ? (*parameters)->as_array() : std::nullopt;
        // Pushed last to first so that elements are judged in order.
        for (std::size_t index = array->size(); index-- > 0;) {
            const pdf::Object* element_parameters = nullptr;
            if (parameter_array) {
                element_parameters = index < parameter_array->size() ? &(*parameter_array)[index] : nullptr;
            } else if (index == 0) {
                element_parameters = *parameters;
            }
            pending.push_back(FilterItem{&(*array)[index], element_parameters, item.depth + 1});
        }
    }
    return false;
}

PdfResult<bool> filter_contains_lzw_decode(const pdf::Document& document, const limits::SafetyLimits& limits,
                                           const pdf::Object& filter)
{
    return walk_filters(document, limits, FilterItem{&filter, nullptr, 0},
                        [](const pdf::Object* resolved, const pdf::Object*) {
                            return resolved != nullptr && resolved->is_name("LZWDecode");
                        });
}

// Crypt is allowed only with parameters that resolve to a dictionary naming the Identity filter.
PdfResult<bool> pdfa2_filter_is_allowed(const pdf::Document& document, const limits::SafetyLimits& limits,
                                        std::string_view name, const pdf::Object* parameters)
{
    for (const std::string_view allowed : pdfa2_filters) {
        if (name == allowed) {
            return true;
        }
    }
    if (name != "Crypt" || parameters == nullptr) {
        return false;
    }
    const auto resolved = resolve_optional(document, *parameters, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved != nullptr ? (*resolved)->as_dictionary() : std::nullopt;
    const pdf::Object* crypt_filter = dictionary ? dictionary->find("Name") : nullptr;
    return crypt_filter != nullptr && crypt_filter->is_name("Identity");
}

PdfResult<bool> filter_contains_invalid_pdfa2_filter(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                     const pdf::Object& filter, const pdf::Object* parameters)
{
    std::optional<PdfError> failure;
    auto invalid = walk_filters(document, limits, FilterItem{&filter, parameters, 0},
                                [&](const pdf::Object* resolved, const pdf::Object* element_parameters) {
                                    const auto name = resolved != nullptr ? resolved->as_name() : std::nullopt;
                                    if (!name) {
                                        return true;
                                    }
                                    const auto allowed = pdfa2_filter_is_allowed(document, limits, *name,
                                                                                 element_parameters);
                                    if (!allowed) {
                                        failure = allowed.error();
                                        return true;
                                    }
                                    return !*allowed;
                                });
    if (failure) {
        return std::unexpected(*failure);
    }
    return invalid;
}

PdfResult<bool> signature_byte_range_covers_document(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                     const pdf::Dictionary& signature, std::size_t input_size)
{
    const pdf::Object* byte_range = signature.find("ByteRange");
    if (byte_range == nullptr) {
        return false;
    }
    const auto resolved = resolve_optional(document, *byte_range, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto array = *resolved != nullptr ? (*resolved)->as_array() : std::nullopt;
    if (!array) {
        return false;
    }
    std::vector<std::int64_t> values;
    bool all_integers = true;
    for (const pdf::Object& element : *array) {
        const auto value = resolve_optional(document, element, limits.max_reference_depth);
        if (!value) {
            return std::unexpected(value.error());
        }
        const auto integer = *value != nullptr ? (*value)->as_integer() : std::nullopt;
        if (!integer || *integer < 0) {
            all_integers = false;
        } else {
            values.push_back(*integer);
        }
    }
    if (!all_integers || values.size() != 4 || values[0] != 0 || values[2] < values[1]) {
        return false;
    }
    const auto third = static_cast<std::uint64_t>(values[2]);
    const auto fourth = static_cast<std::uint64_t>(values[3]);
    return limits::saturating_add(third, fourth) >= input_size;
}

class Inspector {
public:
    Inspector(const pdf::Document& document, const limits::SafetyLimits& limits, std::string_view input,
              const syntax::SyntaxSummary& syntax, const syntax::RawScanIndex& raw_scan)
        : document_(document), limits_(limits), input_(input), syntax_(syntax), raw_scan_(raw_scan),
          reader_positions_are_input_(syntax::loaded_from_input(document, input))
    {
        summary_.has_xref_stream = document.has_xref_stream();
        summary_.has_odd_hex_string = syntax.has_odd_hex_string;
        summary_.has_non_hex_character = syntax.has_non_hex_character;
        summary_.has_invalid_xref_subsection_spacing = syntax.has_invalid_xref_subsection_spacing;
        summary_.has_invalid_xref_eol = syntax.has_invalid_xref_eol;
        summary_.has_rebuilt_xref = syntax.has_rebuilt_xref;
        summary_.has_invalid_indirect_object_syntax = syntax.has_invalid_indirect_object_syntax;
        summary_.unread_objects = syntax.unread_objects;
    }

    PdfResult<StreamSafetySummary> run()
    {
        for (const pdf::IndirectObject& object : document_.objects()) {
            const PdfObjectId id = object_id_of(object.id);
            if (const auto dictionary = object.object.as_dictionary()) {
                if (auto checked = inspect_signature(id, *dictionary); !checked) {
                    return std::unexpected(checked.error());
                }
            } else if (const auto stream = object.object.as_stream()) {
                if (auto checked = inspect_stream(id, *stream); !checked) {
                    return std::unexpected(checked.error());
                }
            }
        }
        for (const auto& [id, location] : syntax_.raw_stream_locations) {
            const pdf::Object* loaded = document_.find(object_resolution::reader_id_of(id));
            if (loaded == nullptr || loaded->type() != pdf::Object::Type::Stream) {
                record(id, measure_raw_stream(input_, location.data_start, location.endstream, location.declared_length));
            }
        }
        // Raw bodies the reader did not load as streams are measured after the loaded ones, so
        // their findings are put back in object order.
        std::ranges::sort(summary_.invalid_eol_markers);
        std::ranges::sort(summary_.invalid_lengths);
        return std::move(summary_);
    }

private:
    PdfResult<void> inspect_signature(PdfObjectId id, const pdf::Dictionary& dictionary)
    {
        const auto type = object_resolution::resolved_name(document_, dictionary, "Type", limits_.max_reference_depth);
        if (!type) {
            return std::unexpected(type.error());
        }
        if (*type != "Sig") {
            return {};
        }
        const auto covers = signature_byte_range_covers_document(document_, limits_, dictionary, input_.size());
        if (!covers) {
            return std::unexpected(covers.error());
        }
        if (!*covers) {
            summary_.invalid_signature_byte_ranges.push_back(id);
        }
        const pdf::Object* contents = dictionary.find("Contents");
        if (contents == nullptr) {
            return {};
        }
        const auto resolved = resolve_optional(document_, *contents, limits_.max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto string = *resolved != nullptr ? (*resolved)->as_string() : std::nullopt;
        const auto facts = string ? parse_pkcs7_signed_data(string->bytes) : std::nullopt;
        if (facts && !facts->has_certificates) {
            summary_.invalid_signature_certificates.push_back(id);
        }
        if (facts && facts->signer_count != 1) {
            summary_.invalid_signature_signer_counts.push_back(id);
        }
        return {};
    }

    PdfResult<void> inspect_stream(PdfObjectId id, const pdf::Stream& stream)
    {
        const pdf::Dictionary& dictionary = stream.dictionary();
        if (const pdf::Object* type = dictionary.find("Type"); type != nullptr && type->is_name("XRef")) {
            summary_.xref_streams.push_back(id);
        }
        if (auto measured = measure_loaded_stream(id, stream); !measured) {
            return std::unexpected(measured.error());
        }
        StreamFailure external{id, {}};
        for (const std::string_view key : external_file_keys) {
            if (const pdf::Object* value = dictionary.find(key); value != nullptr && !value->is_null()) {
                external.keys.emplace_back(key);
            }
        }
        if (!external.keys.empty()) {
            summary_.external_stream_entries.push_back(std::move(external));
        }
        return inspect_filters(id, dictionary);
    }

    PdfResult<void> inspect_filters(PdfObjectId id, const pdf::Dictionary& dictionary)
    {
        const pdf::Object* filter = dictionary.find("Filter");
        if (filter == nullptr || filter->is_null()) {
            return {};
        }
        const auto lzw = filter_contains_lzw_decode(document_, limits_, *filter);
        if (!lzw) {
            return std::unexpected(lzw.error());
        }
        if (*lzw) {
            summary_.lzw_filters.push_back(id);
        }
        const auto invalid = filter_contains_invalid_pdfa2_filter(document_, limits_, *filter,
                                                                  dictionary.find("DecodeParms"));
        if (!invalid) {
            return std::unexpected(invalid.error());
        }
        if (*invalid) {
            summary_.invalid_filters_pdfa2.push_back(id);
        }
        return {};
    }

    // The stream's raw body: the one the syntax summary found at the object's cross-reference
    // offset, else the one starting where the reader found the data, else the first unused body
    // with the same bytes. The reader's positions count only when it read the input itself: a
    // repaired copy has other positions, and judging the input at them would report faults that
    // the input does not have, so then only the raw positions and the content are used.
    PdfResult<void> measure_loaded_stream(PdfObjectId id, const pdf::Stream& stream)
    {
        const syntax::RawStreamLocation* location = syntax::raw_stream_location(syntax_, id);
        if (location == nullptr && reader_positions_are_input_) {
            location = raw_scan_.streams.location_at(stream.data_offset());
        }
        if (location == nullptr) {
            location = raw_scan_.streams.locate(input_, stream.data(), used_starts_);
        }
        if (location == nullptr && !reader_positions_are_input_) {
            return {};
        }
        const std::size_t data_start = location != nullptr ? location->data_start : stream.data_offset();
        used_starts_.insert(data_start);
        std::optional<std::size_t> declared = location != nullptr ? location->declared_length : std::nullopt;
        if (!declared) {
            const auto length = object_resolution::resolved_integer(document_, stream.dictionary(), "Length",
                                                                    limits_.max_reference_depth);
            if (!length) {
                return std::unexpected(length.error());
            }
            if (*length && **length >= 0 && **length <= largest_declared_length) {
                declared = static_cast<std::size_t>(**length);
            }
        }
        const auto endstream = location != nullptr ? location->endstream : std::nullopt;
        record(id, measure_raw_stream(input_, data_start, endstream, declared));
        return {};
    }

    void record(PdfObjectId id, const StreamMeasurement& measurement)
    {
        if (measurement.invalid_eol_marker) {
            summary_.invalid_eol_markers.push_back(id);
        }
        if (measurement.invalid_length) {
            summary_.invalid_lengths.push_back(id);
        }
    }

    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    std::string_view input_;
    const syntax::SyntaxSummary& syntax_;
    const syntax::RawScanIndex& raw_scan_;
    const bool reader_positions_are_input_;
    syntax::UsedStreamStarts used_starts_;
    StreamSafetySummary summary_;
};

}  // namespace

StreamMeasurement measure_raw_stream(std::string_view input, std::size_t data_start,
                                     std::optional<std::size_t> endstream, std::optional<std::size_t> declared_length)
{
    const auto actual = endstream ? actual_length(input, data_start, *endstream, declared_length) : std::nullopt;
    return StreamMeasurement{
        .invalid_eol_marker = !stream_keyword_has_required_eol(input, data_start) || !actual,
        .invalid_length = declared_length != actual,
    };
}

PdfResult<StreamSafetySummary> inspect(const pdf::Document& document, const limits::SafetyLimits& limits,
                                       std::string_view input, const syntax::SyntaxSummary& syntax,
                                       const syntax::RawScanIndex& raw_scan)
{
    return Inspector(document, limits, input, syntax, raw_scan).run();
}

}  // namespace tessik::stream_safety
