/*
 * Condenses a parsed document into one PdfDocument: trailer and encryption facts, Info texts, XMP,
 * output intents, page count and fonts. normalize runs the readers in turn and stops after the
 * trailer facts when the content is still encrypted. An entry that is missing or has the wrong
 * shape is recorded in the summary and reading goes on, while a returned error ends the whole run.
 * One work ledger passes through the steps that decode data, so they draw on the same limits and
 * charges.
 */
#include <tessik/intake/document_summary.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include <tessik/decoded_streams.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/metadata/metadata.hpp>
#include <tessik/metadata/xml.hpp>
#include <tessik/intake/loaded_document.hpp>
#include <tessik/intake/object_text.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/utf8.hpp>

namespace tessik::model {

namespace {

using namespace std::string_view_literals;
using object_resolution::object_id_of;

// Info keys in the order they are read. The first six are texts whose one trailing NUL (a
// common writer slip) is dropped and whose non-string values are shown in their object form;
// the last three are dates and a name, recorded only when written as strings.
constexpr std::array info_text_keys = {"Title"sv, "Author"sv, "Subject"sv, "Keywords"sv, "Creator"sv, "Producer"sv};
constexpr std::array info_string_only_keys = {"CreationDate"sv, "ModDate"sv, "Trapped"sv};

// Accepts the raw result of a dictionary lookup: a missing key and a value written in place both
// give no id.
std::optional<PdfObjectId> reference_id(const pdf::Object* object)
{
    if (object == nullptr || !object->is_reference()) {
        return std::nullopt;
    }
    return object_id_of(*object->as_reference());
}

// Present and not the direct null object.
bool has_non_null_value(const pdf::Dictionary& dictionary, std::string_view key)
{
    const pdf::Object* value = dictionary.find(key);
    return value != nullptr && !value->is_null();
}

// The value is not resolved, so a name that sits behind a reference does not match.
bool is_direct_name(const pdf::Dictionary& dictionary, std::string_view key, std::string_view name)
{
    const pdf::Object* value = dictionary.find(key);
    return value != nullptr && value->is_name(name);
}

// Both the object id and the permissions come first from what the trailer still holds, and only
// then from what the reader kept when it decrypted the document.
void read_encryption_facts(const pdf::Document& document, PdfDocument& out)
{
    const pdf::Object* encrypt = document.trailer().find("Encrypt");
    out.encryption_dictionary_object = reference_id(encrypt);
    if (!out.encryption_dictionary_object && document.encryption_dictionary()) {
        // The reader removed /Encrypt from the trailer when it decrypted the document.
        out.encryption_dictionary_object = object_id_of(*document.encryption_dictionary());
    }
    // /P from an indirect encryption dictionary that is still in the trailer; a direct
    // dictionary there does not count.
    if (encrypt != nullptr && encrypt->is_reference()) {
        const pdf::Object* dictionary_object = document.find(*encrypt->as_reference());
        const auto dictionary = dictionary_object != nullptr ? dictionary_object->as_dictionary() : std::nullopt;
        const pdf::Object* permissions = dictionary ? dictionary->find("P") : nullptr;
        // P must itself be an integer here; anything else falls through to the reader's value
        // below. As an example of the conversion, a P of -4 is recorded as 18446744073709551612,
        // which is 2^64 - 4.
        if (permissions != nullptr && permissions->as_integer()) {
            // The signed bits as unsigned: a negative /P keeps its two's complement form.
            out.encryption_permissions = static_cast<std::uint64_t>(*permissions->as_integer());
            // Leaving here keeps the reader's own permissions from overwriting the value just
            // taken from the file.
            return;
        }
    }
    if (document.was_decrypted() && document.encryption_permissions()) {
        out.encryption_permissions = static_cast<std::uint64_t>(*document.encryption_permissions());
    }
}

std::vector<std::string> sorted_trailer_keys(const pdf::Dictionary& trailer)
{
    std::vector<std::string> keys;
    keys.reserve(trailer.size());
    for (const pdf::DictionaryEntry& entry : trailer.entries()) {
        keys.push_back(utf8::to_valid_utf8(std::string(entry.key)));
    }
    // Sorting makes the list independent of the order in which the trailer holds its keys. It
    // comes after the UTF-8 conversion, so the order is that of the recorded texts.
    std::ranges::sort(keys);
    return keys;
}

// The /ID when it is a direct array of exactly two direct strings.
std::optional<std::vector<std::string>> direct_trailer_id(const pdf::Dictionary& trailer)
{
    const pdf::Object* id = trailer.find("ID");
    const auto array = id != nullptr ? id->as_array() : std::nullopt;
    if (!array || array->size() != 2) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    for (const pdf::Object& element : *array) {
        const auto string = element.as_string();
        if (!string) {
            return std::nullopt;
        }
        // The bytes are kept exactly as stored, with no UTF-8 conversion, so a part may hold
        // arbitrary binary data.
        parts.emplace_back(string->bytes);
    }
    return parts;
}

// The text recorded for one Info value; nothing for null and for a non-string date or name.
std::optional<std::string> info_value_text(const pdf::Object& value, bool text_key, work_ledger::WorkLedger& work)
{
    if (value.as_string()) {
        std::string text = *decoded_text_string(value, work);
        // Only one NUL goes: "Plan" followed by two NULs keeps the first of them. ends_with is
        // false for an empty text, so pop_back never runs on one. Dates and the Trapped value keep
        // a trailing NUL.
        if (text_key && text.ends_with('\0')) {
            text.pop_back();
        }
        return text;
    }
    if (value.is_null() || !text_key) {
        return std::nullopt;
    }
    // Reached only by a text key with a value that is neither a string nor null, such as a Title
    // written as a number.
    return corvane_object_string(value);
}

// Failing to resolve the Info entry itself ends the run, whereas a single value that fails to
// resolve costs only its own key. An Info entry that is no dictionary leaves the values empty
// without an error.
PdfResult<void> extract_info(const pdf::Document& document, work_ledger::WorkLedger& work, PdfDocument& out)
{
    const limits::SafetyLimits& limits = work.limits();
    const pdf::Object* info_entry = document.trailer().find("Info");
    // Recorded before the entry is resolved, so the id is kept even when the target turns out not
    // to be a dictionary.
    out.info_object = reference_id(info_entry);
    if (info_entry == nullptr) {
        return {};
    }
    const auto info = object_resolution::resolve_optional(document, *info_entry, limits.max_reference_depth);
    if (!info) {
        return std::unexpected(info.error());
    }
    const auto dictionary = *info != nullptr ? (*info)->as_dictionary() : std::nullopt;
    if (!dictionary) {
        return {};
    }
    const auto record = [&](std::string_view key, bool text_key) {
        const pdf::Object* entry = dictionary->find(key);
        if (entry == nullptr) {
            return;
        }
        // Any failure to resolve one value, a cycle included, skips only that key.
        const auto value = object_resolution::resolve(document, *entry, limits.max_reference_depth);
        // The error is dropped on purpose here, unlike in the other readers of this summary, so
        // one bad value does not hide the remaining keys.
        if (!value) {
            return;
        }
        if (auto text = info_value_text(**value, text_key, work)) {
            out.info.values.emplace(std::string(key), std::move(*text));
        }
    };
    for (const std::string_view key : info_text_keys) {
        record(key, true);
    }
    for (const std::string_view key : info_string_only_keys) {
        record(key, false);
    }
    return {};
}

// A catalog entry as written (nullptr when the catalog or the key is absent) and the object it
// resolves to (nullptr when it resolves to nothing).
struct CatalogEntry {
    const pdf::Object* written = nullptr;
    const pdf::Object* resolved = nullptr;
};

// Callers tell three outcomes apart: written is null when there is no entry, resolved alone is
// null when the entry leads to no object, and an error means the resolution failed and must be
// passed on.
PdfResult<CatalogEntry> catalog_entry(const pdf::Document& document, const limits::SafetyLimits& limits,
                                      const std::optional<pdf::Dictionary>& catalog, std::string_view key)
{
    CatalogEntry entry;
    entry.written = catalog ? catalog->find(key) : nullptr;
    if (entry.written == nullptr) {
        return entry;
    }
    const auto value = object_resolution::resolve_optional(document, *entry.written, limits.max_reference_depth);
    if (!value) {
        return std::unexpected(value.error());
    }
    entry.resolved = *value;
    return entry;
}

// Looks only at the stream's dictionary and decodes nothing. The flags build on one another: type,
// subtype and filter are filled in only after the entry has proved to be a stream.
PdfResult<CatalogMetadataStream> inspect_catalog_metadata(const pdf::Document& document,
                                                          const limits::SafetyLimits& limits,
                                                          const std::optional<pdf::Dictionary>& catalog)
{
    CatalogMetadataStream facts;
    const auto entry = catalog_entry(document, limits, catalog, "Metadata");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (entry->written == nullptr) {
        return facts;
    }
    // Presence depends on the entry being written, so a Metadata reference that leads nowhere is
    // still present, with is_stream left false.
    facts.present = true;
    const auto stream = entry->resolved != nullptr ? entry->resolved->as_stream() : std::nullopt;
    if (!stream) {
        return facts;
    }
    facts.is_stream = true;
    facts.type_is_metadata = is_direct_name(stream->dictionary(), "Type", "Metadata");
    facts.subtype_is_xml = is_direct_name(stream->dictionary(), "Subtype", "XML");
    // An explicit null Filter counts as no filter.
    facts.has_filter = has_non_null_value(stream->dictionary(), "Filter");
    return facts;
}

// Takes the wording from the regular error type, so a problem that is merely recorded reads the
// same as one that is returned.
std::string unexpected_object_text(const char* detail)
{
    return PdfError(error::UnexpectedObject{detail}).message();
}

// Trouble with the metadata itself, such as a wrong object type, a failed decoding or refused XML,
// goes into parse_error and the rest of the document is still read. Resolution errors, outer
// errors from decoding and an exceeded decode limit are returned and end the run.
PdfResult<XmpExtraction> extract_xmp(const pdf::Document& document, work_ledger::WorkLedger& work,
                                     const std::optional<pdf::Dictionary>& catalog)
{
    const limits::SafetyLimits& limits = work.limits();
    XmpExtraction extraction;
    const auto entry = catalog_entry(document, limits, catalog, "Metadata");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (entry->written == nullptr) {
        return extraction;
    }
    extraction.object_id = reference_id(entry->written);
    if (entry->resolved == nullptr) {
        extraction.parse_error = unexpected_object_text("Metadata reference does not resolve to an object");
        return extraction;
    }
    const auto stream = entry->resolved->as_stream();
    if (!stream) {
        extraction.parse_error = unexpected_object_text("Metadata is not a stream");
        return extraction;
    }
    auto charged = decoded_streams::decode(document, *stream, work);
    // The decoding result is nested. An error in the outer layer is passed on unchanged, while the
    // inner layer holds the reader's own error, which is sorted by kind below.
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (!decoded) {
        // Only the message is moved out of the error, so its kind can still be tested on the next
        // line.
        std::string reader_text = utf8::to_valid_utf8(std::move(decoded.error().message));
        // Hitting the limit is not treated as a damaged stream: recording it as a parse error
        // would let the run continue past a safety limit.
        if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
            return std::unexpected(error::XmpDecodeLimit{std::move(reader_text)});
        }
        extraction.parse_error = fmt::format("could not decode XMP stream: {}", reader_text);
        return extraction;
    }
    auto xmp = metadata::parse_xmp(*decoded);
    if (xmp) {
        extraction.xmp = std::move(*xmp);
    } else {
        extraction.parse_error = utf8::to_valid_utf8(xml::refusal_text(xmp.error()));
    }
    return extraction;
}

// Reads the header of the destination profile stream of an output intent into the entry: only
// the bytes the header takes are decoded.
PdfResult<void> read_output_profile(const pdf::Document& document, work_ledger::WorkLedger& work,
                                    const pdf::Stream& profile, OutputIntentSummary& entry)
{
    // Set before decoding, so an entry with an unreadable profile still says that the profile is a
    // stream, next to its decode error.
    entry.dest_output_profile_is_stream = true;
    auto charged = decoded_streams::decode_prefix(document, profile, IccHeader::read_length, work);
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (decoded) {
        entry.dest_output_profile_header = IccHeader::parse(*decoded);
        return {};
    }
    std::string reader_text = utf8::to_valid_utf8(std::move(decoded.error().message));
    // A limit error must return before the hexadecimal fallback, which would otherwise give the
    // same stream a second attempt.
    if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
        return std::unexpected(error::IccDecodeLimit{std::move(reader_text)});
    }
    // Some writers store hexadecimal profiles that the reader's decoder refuses; read those
    // from the stored bytes.
    const auto fallback =
        decode_ascii_hex_prefix(profile, IccHeader::read_length, work.limits().max_decoded_stream_size);
    // The fallback has three outcomes. Bytes are charged to the ledger here, because the fallback
    // is given only a size limit and no ledger. An empty value leaves the reader's message as the
    // cause below, and an error supplies its own message instead.
    if (fallback && *fallback) {
        if (auto counted = work.charge_decoded_stream((*fallback)->size()); !counted) {
            return std::unexpected(std::move(counted.error()));
        }
        entry.dest_output_profile_header = IccHeader::parse(**fallback);
        return {};
    }
    const std::string cause = fallback ? reader_text : fallback.error();
    entry.dest_output_profile_decode_error = fmt::format("could not decode ICC output profile stream: {}", cause);
    return {};
}

// What reading one profile stream gave. Many intents may name the same profile, so each
// indirect profile is read once.
struct ProfileReading {
    std::optional<IccHeader> header;
    std::optional<std::string> decode_error;
};
using ProfileReadings = std::unordered_map<PdfObjectId, ProfileReading>;

// Fills the entry step by step and returns it early at the first part that is missing or has the
// wrong shape, so the flags set so far show how far the intent could be read. Errors are returned
// only for failed resolutions and for profile readings that end the run.
PdfResult<OutputIntentSummary> inspect_output_intent(const pdf::Document& document, work_ledger::WorkLedger& work,
                                                     const pdf::Object& element, ProfileReadings& readings)
{
    const limits::SafetyLimits& limits = work.limits();
    OutputIntentSummary entry;
    entry.object_id = reference_id(&element);
    const auto resolved = object_resolution::resolve_optional(document, element, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved != nullptr ? object_resolution::dictionary_based(**resolved) : std::nullopt;
    if (!dictionary) {
        return entry;
    }
    entry.is_dictionary_based = true;

    if (const pdf::Object* subtype = dictionary->find("S")) {
        // Set before the value is looked at, so an S that is not a name can be told from a missing
        // one: the flag is true and subtype stays empty.
        entry.subtype_present = true;
        const auto value = object_resolution::resolve_optional(document, *subtype, limits.max_reference_depth);
        if (!value) {
            return std::unexpected(value.error());
        }
        // When S resolves to nothing, the written object stands in for it, which avoids
        // dereferencing a null pointer.
        const pdf::Object& named = *value != nullptr ? **value : *subtype;
        if (const auto name = named.as_name()) {
            entry.subtype = signature(*name);
        }
    }

    // Unlike DestOutputProfile below, this entry is not followed; being written with something
    // other than a direct null is enough.
    entry.dest_output_profile_ref_present = has_non_null_value(*dictionary, "DestOutputProfileRef");
    const pdf::Object* profile_entry = dictionary->find("DestOutputProfile");
    if (profile_entry == nullptr) {
        return entry;
    }
    entry.dest_output_profile_present = true;
    entry.dest_output_profile_id = reference_id(profile_entry);
    const auto profile = object_resolution::resolve_optional(document, *profile_entry, limits.max_reference_depth);
    if (!profile) {
        return std::unexpected(profile.error());
    }
    const auto stream = *profile != nullptr ? (*profile)->as_stream() : std::nullopt;
    if (!stream) {
        return entry;
    }
    // A profile without an object id has no key to be remembered by, so it is read anew. For a
    // known id the stored header and error are copied, which saves the decoding and its charge;
    // the stream flag has to be set by hand because read_output_profile is skipped.
    if (entry.dest_output_profile_id) {
        if (const auto known = readings.find(*entry.dest_output_profile_id); known != readings.end()) {
            entry.dest_output_profile_is_stream = true;
            entry.dest_output_profile_header = known->second.header;
            entry.dest_output_profile_decode_error = known->second.decode_error;
            return entry;
        }
    }
    if (auto read = read_output_profile(document, work, *stream, entry); !read) {
        return std::unexpected(read.error());
    }
    // Reached only when the reading did not end the run. A recorded decode error is stored as
    // well, so a broken profile is not tried again for the next intent that names it.
    if (entry.dest_output_profile_id) {
        readings.emplace(*entry.dest_output_profile_id,
                         ProfileReading{entry.dest_output_profile_header, entry.dest_output_profile_decode_error});
    }
    return entry;
}

PdfResult<OutputIntentsSummary> extract_output_intents(const pdf::Document& document, work_ledger::WorkLedger& work,
                                                       const std::optional<pdf::Dictionary>& catalog)
{
    const limits::SafetyLimits& limits = work.limits();
    OutputIntentsSummary summary;
    const auto entry = catalog_entry(document, limits, catalog, "OutputIntents");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (entry->written == nullptr) {
        return summary;
    }
    summary.present = true;
    const auto array = entry->resolved != nullptr ? entry->resolved->as_array() : std::nullopt;
    if (!array) {
        return summary;
    }
    summary.is_array = true;
    summary.entries.reserve(array->size());
    // Lives for one call and is shared by the elements: if three intents name the same indirect
    // profile, the first one decodes it and the other two copy the result.
    ProfileReadings readings;
    for (const pdf::Object& element : *array) {
        auto intent = inspect_output_intent(document, work, element, readings);
        if (!intent) {
            return std::unexpected(intent.error());
        }
        // An element that is no dictionary still adds an entry, so entries keep the positions and
        // the count of the array.
        summary.entries.push_back(std::move(*intent));
    }
    return summary;
}

// A font whose descriptor resolves to a dictionary naming an embedded font program.
PdfResult<bool> font_is_embedded(const pdf::Document& document, const limits::SafetyLimits& limits,
                                 const pdf::Dictionary& font)
{
    // The descriptor is looked up on the font dictionary alone. A Type0 font has none of its own
    // and counts as not embedded, while its descendant, when it is an indirect font dictionary, is
    // counted and tested separately.
    const pdf::Object* descriptor_entry = font.find("FontDescriptor");
    if (descriptor_entry == nullptr) {
        return false;
    }
    const auto descriptor = object_resolution::resolve_optional(document, *descriptor_entry, limits.max_reference_depth);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    const auto dictionary = *descriptor != nullptr ? (*descriptor)->as_dictionary() : std::nullopt;
    // The presence of a font file key is enough; the program it names is neither resolved nor
    // decoded.
    return dictionary &&
           (dictionary->contains("FontFile") || dictionary->contains("FontFile2") || dictionary->contains("FontFile3"));
}

// Indirect font dictionaries only: fonts written inline inside other objects are not counted.
// Only fonts are tested for embedding, so embedded never exceeds total.
PdfResult<FontSummary> summarize_fonts(const pdf::Document& document, const limits::SafetyLimits& limits)
{
    FontSummary fonts;
    // Walks the document's objects rather than its pages, so a font that no page uses is counted
    // too.
    for (const pdf::IndirectObject& object : document.objects()) {
        const auto dictionary = object_resolution::dictionary_based(object.object);
        if (!dictionary || !is_direct_name(*dictionary, "Type", "Font")) {
            continue;
        }
        ++fonts.total;
        const auto embedded = font_is_embedded(document, limits, *dictionary);
        if (!embedded) {
            return std::unexpected(embedded.error());
        }
        fonts.embedded += *embedded ? 1 : 0;
    }
    return fonts;
}

}  // namespace

// A passed page count is taken as it is and replaces the walk of the page tree. The returned
// summary is complete only on success; an error from a step discards what was gathered before it.
PdfResult<PdfDocument> PdfDocument::normalize(const pdf::Document& document, work_ledger::WorkLedger& work,
                                              std::optional<std::size_t> page_count, bool include_font_summary)
{
    const limits::SafetyLimits& limits = work.limits();
    PdfDocument out;
    out.version = utf8::to_valid_utf8(std::string(document.version()));
    out.object_count = document.object_count();
    out.catalog_reference = catalog::root_reference_id(document);
    const EncryptionStatus encryption = encryption_status(document);
    // A document counts as encrypted whether or not the reader could decrypt it, but its content
    // counts as unavailable only while the Encrypt entry remains in the trailer.
    out.encrypted = encryption.encrypt_entry_remains || encryption.decrypted_on_load;
    out.encrypted_content_unavailable = encryption.encrypt_entry_remains;
    // This and the trailer facts must come before the early return below, so that a document left
    // encrypted still reports them.
    read_encryption_facts(document, out);
    out.trailer_keys = sorted_trailer_keys(document.trailer());
    out.trailer_id = direct_trailer_id(document.trailer());
    if (encryption.encrypt_entry_remains) {
        // Content the reader left encrypted is never read.
        return out;
    }

    const auto catalog = catalog::resolve_catalog(document, limits);
    if (!catalog) {
        return std::unexpected(catalog.error());
    }
    // Without a catalog this stays empty, and the readers that take it then report their entries
    // as absent instead of failing. Info hangs from the trailer and is read either way.
    const std::optional<pdf::Dictionary> catalog_dictionary =
        *catalog ? std::optional((*catalog)->dictionary) : std::nullopt;
    out.catalog_present = catalog_dictionary.has_value();

    if (auto info = extract_info(document, work, out); !info) {
        return std::unexpected(info.error());
    }
    // The stream facts and the XMP text are gathered separately, so the facts about type, subtype
    // and filter do not depend on whether the XMP can be parsed.
    auto metadata_stream = inspect_catalog_metadata(document, limits, catalog_dictionary);
    if (!metadata_stream) {
        return std::unexpected(metadata_stream.error());
    }
    out.catalog_metadata = *metadata_stream;
    auto xmp = extract_xmp(document, work, catalog_dictionary);
    if (!xmp) {
        return std::unexpected(xmp.error());
    }
    out.xmp = std::move(xmp->xmp);
    out.xmp_object = xmp->object_id;
    out.xmp_parse_error = std::move(xmp->parse_error);
    auto intents = extract_output_intents(document, work, catalog_dictionary);
    if (!intents) {
        return std::unexpected(intents.error());
    }
    out.output_intents_summary = std::move(*intents);

    // With neither a passed count nor a catalog, page_count keeps its initial value.
    if (page_count) {
        out.page_count = *page_count;
    } else if (catalog_dictionary) {
        const auto pages = page_tree::collect_pages(document, *catalog_dictionary, work);
        if (!pages) {
            return std::unexpected(pages.error());
        }
        out.page_count = pages->size();
    }
    // Done only on request, since it goes through the document's whole list of objects.
    if (include_font_summary) {
        const auto fonts = summarize_fonts(document, limits);
        if (!fonts) {
            return std::unexpected(fonts.error());
        }
        out.fonts = *fonts;
    }
    return out;
}

}  // namespace tessik::model
