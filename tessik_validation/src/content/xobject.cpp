/*
 * Checks the XObjects that content was found to use against rules on images, explicit masks, forms
 * and PostScript XObjects. inspect walks the recorded uses; for each one inspect_use picks the
 * image or form checks from /Subtype and the role of the use, and an image with a JPXDecode filter
 * has its JPEG 2000 data read as well. A broken rule becomes a finding in the shared
 * XObjectSummary and the walk goes on, while an error is handed straight up and ends the
 * inspection without a summary.
 */
#include <tessik/content/xobject.hpp>

#include <tessik/content/xobject_jpeg2000.hpp>
#include <tessik/decoded_streams.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/pdf/document.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessik::xobject {
namespace {

using object_resolution::contains_key;
using object_resolution::dictionary_based;

// What one XObject's checks share: where to read, what to name in findings, where to write.
struct Inspection {
    const pdf::Document& document;
    work_ledger::WorkLedger& work;
    const limits::SafetyLimits& limits;  // the ledger's
    std::optional<PdfObjectId> object_id;  // present for an XObject reached through a reference
    XObjectSummary& summary;
    // JPEG 2000 data decoded for one image, its memory reused by the next image's.
    std::string& decode_buffer;

    // A const Inspection can still add to the summary's lists, because its members are references
    // and const does not reach what they refer to.
    void push(std::vector<RuleFailure>& list, std::string description) const
    {
        list.push_back(RuleFailure{object_id, std::move(description)});
    }

    PdfResult<std::optional<std::string_view>> name(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return object_resolution::resolved_name(document, dictionary, key, limits.max_reference_depth);
    }
};

// The JPEG 2000 data of an image: the stored bytes themselves, or the output of the filters
// written before JPXDecode.
using JpxBytes = std::variant<std::string_view, std::string>;

// The view borrows from the variant, so the variant must outlive it and must not be moved from
// while the view is read.
std::string_view view_of(const JpxBytes& bytes)
{
    return std::visit([](const auto& held) { return std::string_view(held); }, bytes);
}

PdfError content_decode_limit(const limits::SafetyLimits& limits)
{
    return error::ContentDecodeLimit{limits.max_decoded_stream_size};
}

// The filters as written up to and including the first JPXDecode; empty when there is none.
pdf::Array filters_through_jpx(const pdf::Dictionary& dictionary)
{
    const pdf::Object* filter = dictionary.find("Filter");
    if (filter == nullptr) {
        return {};
    }
    if (filter->is_name("JPXDecode")) {
        return pdf::Array(filter, 1);
    }
    const pdf::Array filters = filter->as_array().value_or(pdf::Array());
    const auto jpx = std::ranges::find_if(filters, [](const pdf::Object& name) { return name.is_name("JPXDecode"); });
    // The count is the index plus one, which keeps JPXDecode itself: in [ASCII85Decode FlateDecode
    // JPXDecode] the index is 2 and the first 3 entries are returned.
    return jpx == filters.end() ? pdf::Array() : filters.first(static_cast<std::size_t>(jpx - filters.begin()) + 1);
}

// Decodes the filters before JPXDecode and stops there: whatever follows JPXDecode applies to the
// decoded image, not to the JPEG 2000 data. Data those filters cannot decode is unusable input and
// ends the validation with Parse, as any unreadable stream the inspections must read does. The
// JPEG 2000 checks may read any box of the data, so all of it is decoded, and charged.
PdfResult<JpxBytes> decode_before_jpx(const pdf::Document& document, const pdf::Stream& stream, pdf::Array filters,
                                      work_ledger::WorkLedger& work, std::string& buffer)
{
    const limits::SafetyLimits& limits = work.limits();
    // The stream's own dictionary stays as it is; only this copy gets the shortened /Filter. The
    // cut is at the tail, so decode parameters matched to filters by position still line up.
    std::vector<pdf::DictionaryEntry> entries(stream.dictionary().entries().begin(), stream.dictionary().entries().end());
    for (pdf::DictionaryEntry& entry : entries) {
        if (entry.key == "Filter") {
            entry.value = pdf::Object(filters);
        }
    }
    // The stream handed to decode points at body, and body's dictionary is built from entries, so
    // both locals have to live until decode returns.
    const pdf::Stream::Body body{pdf::Dictionary(entries), stream.data(), stream.data_offset()};
    auto charged = decoded_streams::decode(document, pdf::Stream(&body), work, std::move(buffer));
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (!decoded) {
        // A decode stopped by the room left in the total already came back as the outer error, so
        // a limit seen here is the per-stream cap. With a cap of 100 and 40 left, running past 40
        // fails above; with 100 or more left, running past 100 arrives here.
        if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
            return std::unexpected(content_decode_limit(limits));
        }
        return std::unexpected(PdfError::parse(std::move(decoded.error())));
    }
    return JpxBytes(std::move(*decoded));
}

bool has_jpx_filter(const pdf::Dictionary& dictionary) { return !filters_through_jpx(dictionary).empty(); }

// Expects a stream whose filters include JPXDecode. Without one the filter list is empty and the
// stored bytes come back as if they were JPEG 2000 data, so inspect_image asks has_jpx_filter
// first.
PdfResult<JpxBytes> jpx_stream_bytes(const pdf::Document& document, const pdf::Stream& stream,
                                     work_ledger::WorkLedger& work, std::string& buffer)
{
    const limits::SafetyLimits& limits = work.limits();
    const pdf::Array filters = filters_through_jpx(stream.dictionary());
    if (filters.size() > 1) {
        return decode_before_jpx(document, stream, filters, work, buffer);
    }
    // JPXDecode alone (written as a name or as a one-element array): the stored bytes are the
    // data, examined in place.
    if (stream.data().size() > limits.max_decoded_stream_size) {
        // Nothing is decoded or charged on this path, yet stored data must keep to the same cap as
        // decoded data; a size equal to the cap still passes.
        return std::unexpected(content_decode_limit(limits));
    }
    return JpxBytes(stream.data());
}

PdfResult<void> inspect_jpeg2000(const Inspection& inspection, const pdf::Stream& stream)
{
    auto bytes = jpx_stream_bytes(inspection.document, stream, inspection.work, inspection.decode_buffer);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // The check number is used as the index into jpeg2000_failures, so that list and
    // failed_jpeg2000_checks must keep the same numbering.
    for (auto& [check, description] : failed_jpeg2000_checks(read_jpeg2000_facts(view_of(*bytes)))) {
        inspection.push(inspection.summary.jpeg2000_failures[check], std::move(description));
    }
    // Decoding moved the shared buffer away; the string goes back only now, after the checks have
    // read it, so that the next image can reuse its memory. Stored bytes are a view and leave the
    // buffer alone.
    if (auto* decoded = std::get_if<std::string>(&*bytes)) {
        inspection.decode_buffer = std::move(*decoded);
    }
    return {};
}

bool is_allowed_image_depth(std::int64_t bits, bool sixteen_allowed)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || (sixteen_allowed && bits == 16);
}

// The two role flags select checks separately: JPEG 2000 data and the general depth rule are for
// ordinary images, the one-bit rule for explicit masks, and the /OPI, /Alternates and /Interpolate
// rules for both.
PdfResult<void> inspect_image(const Inspection& inspection, const pdf::Dictionary& dictionary,
                              const pdf::Object& object, bool is_ordinary_image, bool is_explicit_mask)
{
    XObjectSummary& summary = inspection.summary;
    const std::size_t depth = inspection.limits.max_reference_depth;
    if (is_ordinary_image && has_jpx_filter(dictionary)) {
        if (const auto stream = object.as_stream()) {
            if (auto inspected = inspect_jpeg2000(inspection, *stream); !inspected) {
                return inspected;
            }
        }
    }
    if (contains_key(dictionary, "OPI")) {
        inspection.push(summary.image_opi, "image dictionary contains /OPI");
    }
    if (contains_key(dictionary, "Alternates")) {
        inspection.push(summary.image_alternates, "image dictionary contains /Alternates");
    }
    if (contains_key(dictionary, "Interpolate")) {
        const auto interpolate = object_resolution::resolved_bool(inspection.document, dictionary, "Interpolate", depth);
        if (!interpolate) {
            return std::unexpected(interpolate.error());
        }
        if (*interpolate != false) {
            inspection.push(summary.image_interpolate, "image dictionary /Interpolate is not false");
        }
    }
    const auto bits = object_resolution::resolved_integer(inspection.document, dictionary, "BitsPerComponent", depth);
    if (!bits) {
        return std::unexpected(bits.error());
    }
    const pdf::Object* image_mask = dictionary.find("ImageMask");
    // An absent /ImageMask, or one that does not read as a boolean, leaves the image subject to
    // the general depth rule below.
    const bool is_stencil = image_mask != nullptr && image_mask->as_bool() == true;
    if (!*bits) {
        return {};
    }
    if (is_explicit_mask && **bits != 1) {
        inspection.push(summary.mask_bits_per_component, fmt::format("image mask dictionary has /BitsPerComponent {}", **bits));
    }
    if (is_ordinary_image && !is_stencil) {
        // One text serves two lists that differ only over 16 bits: a depth of 16 is reported in
        // the first alone, 3 in both and 8 in neither.
        const std::string description = fmt::format("image dictionary has /BitsPerComponent {}", **bits);
        if (!is_allowed_image_depth(**bits, false)) {
            inspection.push(summary.image_bits_per_component, description);
        }
        if (!is_allowed_image_depth(**bits, true)) {
            inspection.push(summary.image_bits_per_component_pdfa2, description);
        }
    }
    return {};
}

PdfResult<void> inspect_form(const Inspection& inspection, const pdf::Dictionary& dictionary)
{
    XObjectSummary& summary = inspection.summary;
    const auto subtype2 = inspection.name(dictionary, "Subtype2");
    if (!subtype2) {
        return std::unexpected(subtype2.error());
    }
    const auto ps = object_resolution::has_non_null_entry(inspection.document, dictionary, "PS",
                                                          inspection.limits.max_reference_depth);
    if (!ps) {
        return std::unexpected(ps.error());
    }
    if (contains_key(dictionary, "OPI")) {
        inspection.push(summary.form_opi, "Form dictionary contains /OPI");
    }
    // A form with both entries still gets a single finding.
    if (*ps || *subtype2 == "PS") {
        inspection.push(summary.form_postscript, "Form dictionary contains /PS or /Subtype2 /PS");
    }
    if (contains_key(dictionary, "Ref")) {
        inspection.push(summary.form_reference, "Form dictionary contains /Ref");
    }
    return {};
}

PdfResult<void> inspect_use(const Inspection& inspection, const content_support::XObjectUse& use)
{
    const auto dictionary = dictionary_based(use.object);
    if (!dictionary) {
        return {};
    }
    const auto subtype = inspection.name(*dictionary, "Subtype");
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    // The tests from here on do not exclude one another: an appearance stream with /Subtype /Image
    // gets the form checks, and the image checks too if its role calls for them.
    if (*subtype == "Image" && (use.is_ordinary_image() || use.explicit_mask)) {
        if (auto inspected = inspect_image(inspection, *dictionary, use.object, use.is_ordinary_image(), use.explicit_mask);
            !inspected) {
            return inspected;
        }
    }
    // An appearance stream is drawn as a form whatever its /Subtype says.
    if ((*subtype == "Form" && use.has_declared_xobject_role()) || use.appearance) {
        if (auto inspected = inspect_form(inspection, *dictionary); !inspected) {
            return inspected;
        }
    }
    if (*subtype == "PS" && use.has_declared_xobject_role()) {
        inspection.push(inspection.summary.postscript_xobject, "XObject has /Subtype /PS");
    }
    return {};
}

}  // namespace

PdfResult<XObjectSummary> inspect(const pdf::Document& document, const content_support::ContentExecutionSummary& content,
                                  work_ledger::WorkLedger& work, model::InspectionNeed need)
{
    const limits::SafetyLimits& limits = work.limits();
    XObjectSummary summary;
    if (need == model::InspectionNeed::NotApplicable) {
        return summary;
    }
    std::string decode_buffer;
    for (const auto& [key, use] : content.xobjects) {
        // The Inspection only refers to summary and decode_buffer, so both are declared before the
        // loop and carry over from one XObject to the next.
        const Inspection inspection{document, work, limits, key.object_id(), summary, decode_buffer};
        if (auto inspected = inspect_use(inspection, use); !inspected) {
            return std::unexpected(inspected.error());
        }
    }
    return summary;
}

}  // namespace tessik::xobject
