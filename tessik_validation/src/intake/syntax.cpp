#include <tessik/intake/syntax.hpp>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/lexical.hpp>

namespace tessik::syntax {
namespace {

constexpr std::string_view header_keyword = "%PDF-";
constexpr std::string_view eof_marker = "%%EOF";
constexpr std::string_view endobj_keyword = "endobj";

// The linearisation dictionary must start within this many bytes, and its parser is capped at
// fixed budgets whatever the limits say.
constexpr std::size_t linearization_window = 1024;
constexpr std::size_t linearization_depth = fixed_ceilings::linearization_nesting;
constexpr std::size_t linearization_nodes = fixed_ceilings::linearization_values;

// More in-use objects than this break the PDF/A implementation limit.
constexpr std::size_t largest_indirect_object_count = 8388607;

using pdf::byte_at;
using pdf::is_pdf_eol;
bool is_digit(unsigned char byte) { return pdf::is_decimal_digit(byte); }

using limits::saturating_add;

// Where the line after the end-of-line marker at eol starts (past CR LF, CR or LF).
std::size_t after_eol_marker(std::string_view input, std::size_t eol)
{
    if (byte_at(input, eol) == '\r' && eol + 1 < input.size() && byte_at(input, eol + 1) == '\n') {
        return eol + 2;
    }
    return eol + 1;
}

// The first CR or LF at or after start.
std::optional<std::size_t> line_end(std::string_view input, std::size_t start)
{
    const std::size_t found = eol_position(input, start);
    return found == input.size() ? std::nullopt : std::optional(found);
}

bool has_binary_comment(std::string_view input, std::size_t header_eol)
{
    const std::size_t comment = after_eol_marker(input, header_eol);
    if (comment >= input.size() || input.size() - comment < 5 || byte_at(input, comment) != '%') {
        return false;
    }
    return std::all_of(input.begin() + static_cast<std::ptrdiff_t>(comment + 1),
                       input.begin() + static_cast<std::ptrdiff_t>(comment + 5),
                       [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

bool has_post_eof_data(std::string_view input)
{
    const auto eof = input.rfind(eof_marker);
    if (eof == std::string_view::npos) {
        return true;
    }
    const std::string_view rest = input.substr(eof + eof_marker.size());
    return !(rest.empty() || rest == "\r" || rest == "\n" || rest == "\r\n");
}

// The identifier of the trailer of the revision with the greatest offset (the later one on a
// tie), or with the smallest offset (the earlier one on a tie).
std::optional<std::string> last_trailer_id(const std::vector<Revision>& revisions)
{
    const Revision* chosen = nullptr;
    for (const Revision& revision : revisions) {
        if (chosen == nullptr || revision.offset >= chosen->offset) {
            chosen = &revision;
        }
    }
    return chosen != nullptr && chosen->trailer ? chosen->trailer->id : std::nullopt;
}

std::optional<std::string> first_trailer_id(const std::vector<Revision>& revisions)
{
    const Revision* chosen = nullptr;
    for (const Revision& revision : revisions) {
        if (chosen == nullptr || revision.offset < chosen->offset) {
            chosen = &revision;
        }
    }
    return chosen != nullptr && chosen->trailer ? chosen->trailer->id : std::nullopt;
}

// endobj on a line of its own: CR or LF (or the start of the input) before it, CR or LF after it.
bool endobj_is_framed(std::string_view input, std::size_t endobj)
{
    const bool before = endobj == 0 || is_pdf_eol(byte_at(input, endobj - 1));
    const std::size_t after = endobj + endobj_keyword.size();
    return before && after < input.size() && is_pdf_eol(byte_at(input, after));
}

// Judges the objects the cross-reference table lists with a byte offset, against the input.
class IndirectObjectInspector {
public:
    IndirectObjectInspector(std::string_view input, const pdf::Document& document, const limits::SafetyLimits& limits,
                            const RawScanIndex& raw_scan, SyntaxSummary& summary)
        : input_(input), document_(document), limits_(limits), raw_scan_(raw_scan), summary_(summary),
          reader_positions_are_input_(loaded_from_input(document, input))
    {
    }

    // Every in-use entry with a byte offset; returns the identifiers inspected, ascending (the
    // table is ordered by object number and lists each number once).
    std::vector<PdfObjectId> inspect_table()
    {
        find_shared_offsets();
        summary_.raw_stream_locations.reserve(raw_scan_.streams.locations().size());
        std::vector<PdfObjectId> inspected;
        for (const pdf::XrefEntry& entry : document_.xref_entries()) {
            if (entry.kind != pdf::XrefEntry::Kind::InUse) {
                continue;
            }
            const PdfObjectId id{entry.number, entry.generation};
            inspected.push_back(id);
            const std::size_t offset = input_offset(entry);
            if (offset < input_.size()) {
                inspect_object(id, offset);
            }
        }
        return inspected;
    }

private:
    std::size_t input_offset(const pdf::XrefEntry& entry) const
    {
        const std::size_t written = entry.offset > std::numeric_limits<std::size_t>::max()
                                        ? std::numeric_limits<std::size_t>::max()
                                        : static_cast<std::size_t>(entry.offset);
        return saturating_add(written, summary_.header.offset);
    }

    // The offsets that more than one entry names: only the objects there are kept once read,
    // every other object is read, judged and let go.
    void find_shared_offsets()
    {
        const auto listed = [&](const pdf::XrefEntry& entry) {
            return entry.kind == pdf::XrefEntry::Kind::InUse && input_offset(entry) < input_.size();
        };
        std::vector<std::size_t> offsets;
        offsets.reserve(static_cast<std::size_t>(std::ranges::count_if(document_.xref_entries(), listed)));
        for (const pdf::XrefEntry& entry : document_.xref_entries()) {
            if (listed(entry)) {
                offsets.push_back(input_offset(entry));
            }
        }
        std::ranges::sort(offsets);
        for (std::size_t index = 1; index < offsets.size(); ++index) {
            if (offsets[index] == offsets[index - 1] &&
                (shared_offsets_.empty() || shared_offsets_.back() != offsets[index])) {
                shared_offsets_.push_back(offsets[index]);
            }
        }
    }

    void inspect_object(PdfObjectId id, std::size_t offset)
    {
        const bool scanned = raw_scan_.has_object_at(offset);
        RawObjectLocation read;
        const RawObjectLocation& object = read_at(offset, scanned, read);
        if (scanned) {
            if (object.stream) {
                summary_.raw_stream_locations.emplace_back(id, *object.stream);
            }
            judge(id, object, object.endobj);
            return;
        }
        judge(id, object, endobj_after_loaded_stream(id).value_or(object.endobj));
    }

    // The object at offset, as the scan read it where it found one there, else read on its own:
    // into `read`, or kept when several entries name the offset.
    const RawObjectLocation& read_at(std::size_t offset, bool scanned, RawObjectLocation& read)
    {
        const auto read_object = [&] {
            return scanned ? *raw_scan_.object_at(input_, offset, limits_)
                           : read_indirect_object(input_, offset, limits_, raw_scan_.keyword_positions);
        };
        if (!std::ranges::binary_search(shared_offsets_, offset)) {
            read = read_object();
            return read;
        }
        auto [cached, fresh] = reread_.try_emplace(offset);
        if (fresh) {
            cached->second = read_object();
        }
        return cached->second;
    }

    void judge(PdfObjectId id, const RawObjectLocation& object, std::optional<std::size_t> endobj)
    {
        if (!object.header_valid || !endobj || !endobj_is_framed(input_, *endobj)) {
            summary_.has_invalid_indirect_object_syntax = true;
        }
        if (object.value) {
            collect_value_findings(*object.value, id, summary_);
        }
    }

    // For an object the scan did not find, a loaded stream's end tells where endobj is sought:
    // after the data the reader stored. That position is one in the input only when the document
    // was loaded from the input; after loading a repaired copy the raw reading decides instead.
    std::optional<std::optional<std::size_t>> endobj_after_loaded_stream(PdfObjectId id) const
    {
        if (!reader_positions_are_input_) {
            return std::nullopt;
        }
        const pdf::Object* loaded = document_.find(object_resolution::reader_id_of(id));
        const auto stream = loaded != nullptr ? loaded->as_stream() : std::nullopt;
        if (!stream || stream->data_offset() > std::numeric_limits<std::size_t>::max() - stream->data().size()) {
            return std::nullopt;
        }
        return raw_scan_.keyword_positions.next_endobj(stream->data_offset() + stream->data().size());
    }

    std::string_view input_;
    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    const RawScanIndex& raw_scan_;
    SyntaxSummary& summary_;
    const bool reader_positions_are_input_;
    std::vector<std::size_t> shared_offsets_;  // ascending
    // Objects read at a shared offset: several entries naming one offset read it once.
    std::unordered_map<std::size_t, RawObjectLocation> reread_;
};

std::size_t in_use_entry_count(const pdf::Document& document)
{
    return static_cast<std::size_t>(std::count_if(
        document.xref_entries().begin(), document.xref_entries().end(),
        [](const pdf::XrefEntry& entry) { return entry.kind != pdf::XrefEntry::Kind::Free; }));
}

void push_times(std::vector<PdfObjectId>& list, PdfObjectId id, std::size_t count) { list.insert(list.end(), count, id); }

// Per kind, the larger of the two counts.
void keep_most(RawValueFindings& most, const RawValueFindings& findings)
{
    for (const auto& [finding, count] : findings.counts) {
        const auto kept = std::ranges::find(most.counts, finding, &std::pair<ValueFinding, std::size_t>::first);
        if (kept == most.counts.end()) {
            most.counts.emplace_back(finding, count);
        } else {
            kept->second = std::max(kept->second, count);
        }
    }
    std::ranges::sort(most.counts);
}

// Per kind, takes away from `findings` what `counted` holds already; kinds left at nothing go.
void drop_counted(RawValueFindings& findings, const RawValueFindings& counted)
{
    for (auto& [finding, count] : findings.counts) {
        count -= std::min(count, counted.count(finding));
    }
    std::erase_if(findings.counts, [](const auto& kind) { return kind.second == 0; });
}

// What the trailers hold, counted once however the trailer is written. A cross-reference
// stream's dictionary is the stream object's own: judged through the table when the table lists
// the object, else here under its identity. A classic trailer is no object, so its findings name
// none; and as every later revision's trailer repeats the entries of the one before, each kind
// counts as often as the one trailer that holds it most, less what a cross-reference stream's
// dictionary (an update that repeats the trailer) holds of it already.
void collect_trailer_findings(const std::vector<Revision>& revisions, const std::vector<PdfObjectId>& inspected,
                              SyntaxSummary& summary)
{
    RawValueFindings classic;
    RawValueFindings in_streams;
    for (const Revision& revision : revisions) {
        if (!revision.trailer) {
            continue;
        }
        if (!revision.stream_object) {
            keep_most(classic, revision.trailer->findings);
            continue;
        }
        keep_most(in_streams, revision.trailer->findings);
        if (!std::ranges::binary_search(inspected, *revision.stream_object)) {
            collect_value_findings(revision.trailer->findings, *revision.stream_object, summary);
        }
    }
    drop_counted(classic, in_streams);
    collect_value_findings(classic, object_limits::trailer_dictionary, summary);
}

}  // namespace

HeaderSummary inspect_header(std::string_view input)
{
    HeaderSummary header;
    const auto offset = input.find(header_keyword);
    if (offset == std::string_view::npos) {
        return header;
    }
    header.offset = offset;
    header.has_post_eof_data = has_post_eof_data(input);
    const auto eol = line_end(input, offset);
    if (!eol) {
        return header;
    }
    if (offset == 0 && *eol == 8 && is_digit(byte_at(input, 5)) && byte_at(input, 6) == '.' &&
        is_digit(byte_at(input, 7))) {
        header.has_valid_header = true;
        header.has_valid_pdfa23_header = byte_at(input, 5) == '1' && byte_at(input, 7) <= '7';
    }
    header.has_binary_comment = has_binary_comment(input, *eol);
    return header;
}

std::optional<FirstIndirectObject> first_indirect_dictionary(std::string_view input)
{
    const auto header = input.find(header_keyword);
    if (header == std::string_view::npos) {
        return std::nullopt;
    }
    const auto eol = line_end(input, header);
    if (!eol) {
        return std::nullopt;
    }
    const std::size_t window = std::min(input.size(), linearization_window);
    std::size_t cursor = after_eol_marker(input, *eol);
    while (cursor < window) {
        const unsigned char byte = byte_at(input, cursor);
        if (pdf::is_pdf_whitespace(byte)) {
            ++cursor;
            continue;
        }
        if (byte == '%') {
            const auto comment_end = line_end(input, cursor);
            if (!comment_end) {
                return std::nullopt;
            }
            cursor = *comment_end;
            continue;
        }
        if (!is_digit(byte)) {
            return std::nullopt;
        }
        RawParser parser(input, cursor, linearization_depth, linearization_nodes);
        const ObjectKeywordRead keyword = read_object_keyword(parser);
        if (keyword == ObjectKeywordRead::MissingNumber) {
            return std::nullopt;
        }
        if (keyword == ObjectKeywordRead::MissingKeyword) {
            ++cursor;
            continue;
        }
        auto value = parser.parse_value(0);
        if (!value) {
            return std::nullopt;
        }
        // Built in place: GCC 12 warns that the variant moved out of a temporary may be used
        // uninitialized, which it cannot be.
        return std::optional<FirstIndirectObject>(std::in_place, cursor, std::move(*value));
    }
    return std::nullopt;
}

bool is_linearized(std::string_view input)
{
    const auto candidate = first_indirect_dictionary(input);
    if (!candidate || !candidate->value.is<RawValue::Dictionary>() || candidate->offset >= linearization_window) {
        return false;
    }
    const RawValue* linearized = candidate->value.dictionary_value("Linearized");
    const RawValue* length = candidate->value.dictionary_value("L");
    if (linearized == nullptr || linearized->is<RawValue::Null>() || length == nullptr) {
        return false;
    }
    const auto declared = length->integer();
    return declared && *declared >= 0 && static_cast<unsigned __int128>(*declared) == input.size();
}

void collect_value_findings(const RawValueFindings& findings, PdfObjectId object_id, SyntaxSummary& summary)
{
    auto& limits = summary.object_limits;
    for (const auto& [finding, count] : findings.counts) {
        switch (finding) {
        case ValueFinding::OutOfRangeInteger: push_times(limits.out_of_range_integers, object_id, count); break;
        case ValueFinding::OutOfRangeReal: push_times(limits.out_of_range_reals, object_id, count); break;
        case ValueFinding::OutOfRangeRealPdfa2: push_times(limits.out_of_range_reals_pdfa_2, object_id, count); break;
        case ValueFinding::UnderflowRealPdfa2: push_times(limits.underflow_reals_pdfa_2, object_id, count); break;
        case ValueFinding::OverlongString: push_times(limits.overlong_strings, object_id, count); break;
        case ValueFinding::OverlongStringPdfa2: push_times(limits.overlong_strings_pdfa_2, object_id, count); break;
        case ValueFinding::OverlongName: push_times(limits.overlong_names, object_id, count); break;
        case ValueFinding::OversizedArray: push_times(limits.oversized_arrays, object_id, count); break;
        case ValueFinding::OversizedDictionary: push_times(limits.oversized_dictionaries, object_id, count); break;
        case ValueFinding::OddHexString: summary.has_odd_hex_string = true; break;
        case ValueFinding::NonHexCharacter: summary.has_non_hex_character = true; break;
        }
    }
}

const RawStreamLocation* raw_stream_location(const SyntaxSummary& summary, PdfObjectId id)
{
    const auto found = std::ranges::lower_bound(summary.raw_stream_locations, id, {},
                                                &std::pair<PdfObjectId, RawStreamLocation>::first);
    return found == summary.raw_stream_locations.end() || found->first != id ? nullptr : &found->second;
}

bool loaded_from_input(const pdf::Document& document, std::string_view input)
{
    const std::string_view loaded = document.bytes();
    return (loaded.data() == input.data() && loaded.size() == input.size()) || loaded == input;
}

PdfResult<SyntaxSummary> inspect(std::string_view input, const pdf::Document& document,
                                 const limits::SafetyLimits& limits, const RawScanIndex& raw_scan)
{
    SyntaxSummary summary;
    summary.header = inspect_header(input);
    summary.header.is_linearized = is_linearized(input);
    summary.header.last_trailer_id = last_trailer_id(raw_scan.revisions);
    if (summary.header.is_linearized) {
        summary.header.first_linearized_trailer_id = first_trailer_id(raw_scan.revisions);
        summary.header.has_first_linearized_trailer_id = summary.header.first_linearized_trailer_id.has_value();
    }

    IndirectObjectInspector objects(input, document, limits, raw_scan, summary);
    const auto inspected = objects.inspect_table();
    for (const pdf::IndirectObject& object : document.objects()) {
        const PdfObjectId id = object_resolution::object_id_of(object.id);
        if (!std::ranges::binary_search(inspected, id)) {
            object_limits::collect_document_value_findings(object.object, id, summary.object_limits);
        }
    }
    summary.object_limits.too_many_indirect_objects = in_use_entry_count(document) > largest_indirect_object_count;
    summary.unread_objects.reserve(document.unread_objects().size());
    for (const pdf::UnreadObject& unread : document.unread_objects()) {
        summary.unread_objects.push_back(object_resolution::object_id_of(unread.id));
    }

    for (const Revision& revision : raw_scan.revisions) {
        summary.has_invalid_xref_subsection_spacing |= !revision.spacing_compliant;
        summary.has_invalid_xref_eol |= !revision.eol_compliant;
    }
    summary.has_rebuilt_xref = document.xref_form() == pdf::XrefForm::Reconstructed;
    collect_trailer_findings(raw_scan.revisions, inspected, summary);
    return summary;
}

}  // namespace tessik::syntax
