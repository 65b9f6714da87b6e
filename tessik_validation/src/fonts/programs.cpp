/*
 * Tests whether embedded font programs can be used and keeps their decoded and parsed forms, so
 * that checks of the same font share the work. FontPrograms keys its caches by the reference of
 * the font stream; a stream without a reference has no key and gets no entry. The cached records
 * parse on first demand and remember a failure as well as a success. A validity test that runs
 * before the glyph checks leaves them its bytes and its opened CFF record. Decoding and charstring
 * operations are charged to the work ledger.
 */
#include <tessik/fonts/programs.hpp>

#include <algorithm>

#include <tessik/decoded_streams.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/streams.hpp>

#include "font_text.hpp"

namespace tessik::font_embedding {

namespace {

bool opens_as_sfnt(std::string_view bytes)
{
    return SfntFont::open(font_program_bytes(bytes)).has_value();
}

// A Type 1 program in clear text with an encrypted part, or a PFB file with a binary segment.
// The clear text may begin with either header line the Type 1 format allows: "%!PS-AdobeFont"
// or "%!FontType1" (LibreOffice writes the second).
bool looks_like_type1_program(std::string_view bytes)
{
    // The word eexec starts the encrypted part of a Type 1 program, so a header without it is not
    // enough.
    const bool type1_header = bytes.starts_with("%!PS-AdobeFont") || bytes.starts_with("%!FontType1");
    if (type1_header && font_text::find_text(bytes, "eexec") != std::string_view::npos) {
        return true;
    }
    // Each PFB segment opens with the byte 0x80 and a type byte, 1 for text and 2 for binary. The
    // search accepts the first 80 02 pair anywhere in the bytes and does not follow the segment
    // lengths.
    return bytes.size() >= 2 && bytes.starts_with("\x80\x01") && font_text::find_text(bytes, "\x80\x02") != std::string_view::npos;
}

}  // namespace

namespace {

// The program as the validity test takes it, charged to the ledger: nothing raw, so a program
// whose filters fail is not usable, whatever its stored bytes look like (none then). Only the
// decode cap and the ledger's total fail.
PdfResult<std::optional<std::string>> strictly_decoded_program(const pdf::Document& document, const pdf::Stream& stream,
                                                               work_ledger::WorkLedger& work, std::string reuse = {})
{
    // The result has two layers: the outer one fails when the ledger refuses the work, the inner
    // one when the stream cannot be decoded. The reuse string lends its memory to the decoder.
    auto charged = decoded_streams::decode(document, stream, work, std::move(reuse));
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (!decoded) {
        // Among the decoder's own errors only the size cap is passed on, renamed to the font
        // limit; the others mean that the program is unusable, which is an answer and not a
        // failure.
        if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
            return std::unexpected(PdfError(error::FontDecodeLimit{work.limits().max_decoded_stream_size}));
        }
        return std::nullopt;
    }
    return std::move(*decoded);
}

// The validity of program bytes, and the CFF record the test opened them with, when it opened
// them as CFF: the program's later readers take that record over, so the font is opened once.
struct ProgramVerdict {
    bool valid = false;
    std::shared_ptr<const CachedCffProgram> opened_cff;
};

PdfResult<ProgramVerdict> test_font_file3(const pdf::Document& document, std::shared_ptr<const std::string> bytes,
                                          const pdf::Stream& stream, const limits::SafetyLimits& limits)
{
    const auto subtype = resolved_name(document, stream.dictionary(), "Subtype", limits);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    // Only these two subtypes are bare CFF. Asking the record for its font opens it, and the
    // record keeps the result for the readers that take it over.
    if (*subtype == "Type1C" || *subtype == "CIDFontType0C") {
        auto record = std::make_shared<const CachedCffProgram>(std::move(bytes));
        const bool opens = record->font() != nullptr;
        return ProgramVerdict{opens, std::move(record)};
    }
    // A missing or other /Subtype makes the program invalid, whatever its bytes hold.
    return ProgramVerdict{*subtype == "OpenType" && opens_as_sfnt(*bytes), nullptr};
}

PdfResult<ProgramVerdict> test_program_bytes(const pdf::Document& document, std::string_view key,
                                             std::shared_ptr<const std::string> bytes, const pdf::Stream& stream,
                                             const limits::SafetyLimits& limits)
{
    if (key == "FontFile") {
        return ProgramVerdict{looks_like_type1_program(*bytes), nullptr};
    }
    if (key == "FontFile2") {
        return ProgramVerdict{opens_as_sfnt(*bytes), nullptr};
    }
    if (key == "FontFile3") {
        return test_font_file3(document, std::move(bytes), stream, limits);
    }
    // An unknown key gives the default verdict: not valid and no record.
    return ProgramVerdict{};
}

}  // namespace

// Tests one program without any cache. The method of the same name in FontPrograms falls back on
// it for streams without a reference. Undecodable data gives false, not an error.
PdfResult<bool> valid_font_program(const pdf::Document& document, std::string_view key, const pdf::Stream& stream,
                                   work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    auto decoded = strictly_decoded_program(document, stream, work);
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    if (!*decoded) {
        return false;
    }
    const auto verdict =
        test_program_bytes(document, key, std::make_shared<const std::string>(std::move(**decoded)), stream, limits);
    if (!verdict) {
        return std::unexpected(verdict.error());
    }
    return verdict->valid;
}

bool has_windows_unicode_cmap(std::string_view truetype_program)
{
    const auto summary = cmap_record_summary(font_program_bytes(truetype_program));
    // A program whose cmap records cannot be read counts as having no Windows Unicode cmap.
    return summary && summary->has_windows_unicode;
}

const CffFont* CachedCffProgram::font() const
{
    // Two optionals are nested: the outer one is empty until the first call, the inner one when
    // the program did not open. A bad program is therefore tried once, and later calls return null
    // at once. The pointer leads into this record and is valid only as long as the record lives.
    if (!font_) {
        font_.emplace(CffFont::open(font_program_bytes(*bytes_)));
    }
    return font_->has_value() ? &**font_ : nullptr;
}

const ParsedCffProgram* CachedCffProgram::parsed() const
{
    if (!parsed_) {
        const CffFont* opened = font();
        // A font that does not open cannot be parsed either, and that is remembered in the same
        // nested way.
        parsed_.emplace(opened != nullptr ? ParsedCffProgram::of(*opened) : std::nullopt);
    }
    return parsed_->has_value() ? &**parsed_ : nullptr;
}

const Type1GlyphNames* CachedCffProgram::glyph_names() const
{
    if (!glyph_names_) {
        const ParsedCffProgram* lookups = parsed();
        std::optional<Type1GlyphNames> names;
        if (lookups != nullptr) {
            std::vector<std::string> listed;
            // Glyphs without a name are left out, so positions in the list are not glyph indices:
            // .notdef, no name and A give two entries, with A second.
            for (const auto& name : lookups->glyph_names) {
                if (name) {
                    listed.emplace_back(*name);
                }
            }
            names.emplace(std::move(listed));
        }
        glyph_names_.emplace(std::move(names));
    }
    return glyph_names_->has_value() ? &**glyph_names_ : nullptr;
}

// Unlike the other readers this never reports a missing font. When the program does not open, the
// widths are read straight from its bytes, so they may still be found.
const CffCidWidths& CachedCffProgram::cid_widths() const
{
    if (!cid_widths_) {
        const CffFont* opened = font();
        cid_widths_.emplace(opened != nullptr ? CffCidWidths::of(*opened)
                                              : CffCidWidths::read(font_program_bytes(*bytes_)));
    }
    return *cid_widths_;
}

// The gate for the CID readers below. A font that is not CID-keyed only has to open, while a
// CID-keyed one also needs its parsed CID map. Once this is true, they may dereference font() and,
// for a CID-keyed font, parsed() without a null test.
bool CachedCffProgram::reads_by_cid() const
{
    const CffFont* opened = font();
    return opened != nullptr && (!opened->is_cid_keyed() || parsed() != nullptr);
}

std::optional<GlyphId> CachedCffProgram::glyph_of_cid(std::uint16_t cid) const
{
    if (!reads_by_cid()) {
        return std::nullopt;
    }
    if (!font()->is_cid_keyed()) {
        // Without CID keys the CID is the glyph index itself: in a font of 200 glyphs CID 199 is
        // glyph 199, and CID 200 has none.
        return cid < font()->glyph_count() ? std::optional<GlyphId>(cid) : std::nullopt;
    }
    const auto& glyphs = parsed()->glyph_by_cid;
    const auto found = glyphs.find(cid);
    return found == glyphs.end() ? std::nullopt : std::optional<GlyphId>(found->second);
}

std::set<std::uint16_t> CachedCffProgram::cids() const
{
    std::set<std::uint16_t> cids;
    if (!reads_by_cid()) {
        return cids;
    }
    if (!font()->is_cid_keyed()) {
        // A CFF INDEX counts at most 65535 entries, so every glyph index is a CID.
        for (GlyphId glyph = 0; glyph < font()->glyph_count(); ++glyph) {
            // The glyph numbers rise, so the end is always the right hint and each insertion takes
            // constant time on average.
            cids.insert(cids.end(), static_cast<std::uint16_t>(glyph));
        }
        return cids;
    }
    for (const auto& entry : parsed()->glyph_by_cid) {
        cids.insert(entry.first);
    }
    return cids;
}

// The width comes by one of two ways: a font that is not CID-keyed has its charstring evaluated at
// a cost to the ledger, a CID-keyed one is looked up in cid_widths().
PdfResult<std::optional<double>> CachedCffProgram::cid_glyph_width(GlyphId glyph,
                                                                   work_ledger::WorkLedger& work) const
{
    if (!reads_by_cid()) {
        return std::nullopt;
    }
    if (!font()->is_cid_keyed()) {
        return type1_glyph_width(glyph, work);
    }
    // The range test precedes the cast, because glyph 65536 would otherwise wrap to 0 and give the
    // width of another glyph.
    return glyph <= 0xFFFF ? cid_widths().width(static_cast<std::uint16_t>(glyph)) : std::nullopt;
}

PdfResult<std::optional<double>> CachedCffProgram::type1_glyph_width(GlyphId glyph,
                                                                     work_ledger::WorkLedger& work) const
{
    const CffFont* opened = font();
    if (opened == nullptr || glyph >= opened->glyph_count()) {
        return std::nullopt;
    }
    // A stored width may itself be empty: an evaluation that found none is not repeated. A hit
    // charges nothing to the ledger.
    if (const auto found = type1_glyph_widths_.find(glyph); found != type1_glyph_widths_.end()) {
        return found->second;
    }
    // The evaluation may use the smaller of the budget for one glyph and what is left of the
    // total. It counts budget down, so the difference is what it spent: 300 allowed and 20 left
    // over charge 280 operations.
    const std::size_t allowed = std::min(default_charstring_operation_budget, work.charstring_operations_left());
    std::size_t budget = allowed;
    const auto width = cff_type1_glyph_text_width(*opened, glyph, budget);
    work.charge_charstring_operations(allowed - budget);
    // An evaluation that ran out of operations before its own budget did was stopped by the
    // total: its width is not known, and an unknown width would pass the comparison.
    if (!width && budget == 0 && allowed < default_charstring_operation_budget) {
        // This error is returned before the width is stored, so the glyph is not remembered as one
        // without a width. When the full budget for one glyph was allowed and ran out, the empty
        // result belongs to the glyph itself and is stored below.
        return std::unexpected(PdfError(error::ReferenceDepth{fixed_ceilings::charstring_operations,
                                                              "the glyph programs' charstring operation total"}));
    }
    // Must come before the emplace: an empty map marks the first charstring evaluated for this
    // font, which is what counts the program once.
    work.counts().evaluated_font_programs += type1_glyph_widths_.empty() ? 1 : 0;
    ++work.counts().evaluated_charstrings;
    type1_glyph_widths_.emplace(glyph, width);
    return width;
}

const RawTrueType* CachedTrueTypeProgram::raw() const
{
    if (!raw_) {
        // A failed parse is stored too, so a broken program is parsed only once.
        raw_.emplace(RawTrueType::parse(font_program_bytes(*bytes_)));
    }
    return raw_->has_value() ? &**raw_ : nullptr;
}

std::shared_ptr<const GlyphDescriptions> CachedTrueTypeProgram::glyph_descriptions() const
{
    if (!glyph_descriptions_) {
        auto read = GlyphDescriptions::read(font_program_bytes(*bytes_));
        // A stored null pointer means that reading was tried and failed, while an empty optional
        // means it was not tried yet. Callers share ownership, so the descriptions may outlive
        // this record.
        glyph_descriptions_.emplace(read ? std::make_shared<const GlyphDescriptions>(std::move(*read)) : nullptr);
    }
    return *glyph_descriptions_;
}

FontPrograms::FontPrograms(const pdf::Document& document, work_ledger::WorkLedger& work)
    : document_(document), work_(work), limits_(work.limits())
{
}

PdfResult<std::shared_ptr<const std::string>> FontPrograms::cached_font_stream(const pdf::Object& source,
                                                                               const pdf::Stream& stream)
{
    // The qualified name is needed because this member hides the free function of the same name.
    auto bytes = font_embedding::cached_font_stream(document_, streams_, source, stream, work_);
    // Bytes the cache let go of must not live on in a record of the validity test.
    if (!bytes) {
        if (const auto reference = source.as_reference()) {
            tested_cff_programs_.erase(*reference);
        }
    }
    return bytes;
}

// The shared path of the three program caches: a known reference returns its record at once,
// otherwise the bytes are fetched and a record is made around them. An error is returned without
// being cached, so the next call tries again.
template <typename Record>
PdfResult<std::shared_ptr<const Record>> FontPrograms::cached_program(
    std::map<pdf::ObjectId, std::shared_ptr<const Record>>& cache, const pdf::Object& source, const pdf::Stream& stream,
    std::shared_ptr<const Record> prepared)
{
    const auto reference = source.as_reference();
    if (reference) {
        if (const auto found = cache.find(*reference); found != cache.end()) {
            return found->second;
        }
    }
    auto bytes = cached_font_stream(source, stream);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    // A record made beforehand serves when it reads the very bytes the cache serves.
    auto record = prepared && prepared->bytes() == *bytes ? std::move(prepared)
                                                            : std::make_shared<const Record>(std::move(*bytes));
    // A stream without a reference has no identity to find it by, so its record lives only as long
    // as the caller holds it. The bytes of a prepared record were compared by pointer, not by
    // content.
    if (reference) {
        cache.emplace(*reference, record);
    }
    return record;
}

PdfResult<std::shared_ptr<const CachedType1Program>> FontPrograms::cached_type1_program(const pdf::Object& source,
                                                                                        const pdf::Stream& stream)
{
    return cached_program(type1_programs_, source, stream);
}

// Three outcomes: an error when a lookup or the stream fails, none when the font has no descriptor
// or no /FontFile stream, and otherwise the cached record.
PdfResult<std::optional<std::shared_ptr<const CachedType1Program>>> FontPrograms::cached_embedded_type1_program(
    const pdf::Dictionary& font)
{
    const auto descriptor = font_descriptor_dictionary(document_, font, limits_);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return std::nullopt;
    }
    const auto program = descriptor_stream(document_, **descriptor, "FontFile", limits_);
    if (!program) {
        return std::unexpected(program.error());
    }
    if (!*program) {
        return std::nullopt;
    }
    return cached_type1_program(*(*program)->source, (*program)->stream);
}

PdfResult<std::shared_ptr<const CachedCffProgram>> FontPrograms::cached_cff_program(const pdf::Object& source,
                                                                                    const pdf::Stream& stream)
{
    std::shared_ptr<const CachedCffProgram> tested;
    if (const auto reference = source.as_reference()) {
        if (const auto found = tested_cff_programs_.find(*reference); found != tested_cff_programs_.end()) {
            // The record is handed over once: it is moved out before its entry is erased, and from
            // then on cff_programs_ keeps what cached_program returns.
            tested = std::move(found->second);
            tested_cff_programs_.erase(found);
        }
    }
    return cached_program(cff_programs_, source, stream, std::move(tested));
}

PdfResult<std::shared_ptr<const CachedTrueTypeProgram>> FontPrograms::cached_truetype_program(
    const pdf::Object& source, const pdf::Stream& stream)
{
    return cached_program(truetype_programs_, source, stream);
}

PdfResult<bool> FontPrograms::valid_font_program(std::string_view key, const pdf::Object& source,
                                                 const pdf::Stream& stream)
{
    const auto reference = source.as_reference();
    if (!reference) {
        // Without a reference the verdict cannot be remembered, so each call tests and counts
        // again.
        ++work_.counts().font_programs_tested;
        return font_embedding::valid_font_program(document_, key, stream, work_);
    }
    // The key is part of the identity because it chooses the test: the same stream may pass as
    // /FontFile2 and fail as /FontFile.
    auto verdict_key = std::pair(*reference, std::string(key));
    // The ledger can turn reuse off; the test then runs again, though the verdict stored first
    // stays, since emplace does not overwrite.
    if (const auto found = program_verdicts_.find(verdict_key);
        found != program_verdicts_.end() && work_.reuses_repeated_work()) {
        return found->second;
    }
    ++work_.counts().font_programs_tested;
    // The buffer gives its memory to the decoder and must be treated as empty until it is filled
    // again.
    auto decoded = strictly_decoded_program(document_, stream, work_, std::move(decode_buffer_));
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    if (!*decoded) {
        // Data that cannot be decoded is a settled verdict and is stored. The error above is not,
        // so a later call runs into the limit again.
        program_verdicts_.emplace(std::move(verdict_key), false);
        return false;
    }
    // The glyph and Unicode checks read the same program later: they take these bytes over, and
    // the CFF record the test opened them with while the cache holds them.
    auto bytes = std::make_shared<std::string>(std::move(**decoded));
    auto verdict = test_program_bytes(document_, key, bytes, stream, limits_);
    // Offers the bytes to the stream cache under the reference. The lines below ask afterwards who
    // really holds them.
    hold_decoded_font_stream(streams_, *reference, bytes);
    if (bytes.use_count() == 1) {  // neither held nor taken by a record: the memory serves the next decode
        // This runs before the verdict's error is looked at, so the memory is recovered on that
        // path as well. A count above 1 means that the cache or the CFF record still reads the
        // string, and moving it away would empty it under them.
        decode_buffer_ = std::move(*bytes);
    }
    if (!verdict) {
        return std::unexpected(verdict.error());
    }
    // The record is kept only if the cache serves these very bytes. Otherwise it would keep alive
    // a program the cache does not hold, and cached_program would turn it down anyway.
    if (verdict->opened_cff && known_font_stream(streams_, *reference) == bytes) {
        tested_cff_programs_.insert_or_assign(*reference, std::move(verdict->opened_cff));
    }
    program_verdicts_.emplace(std::move(verdict_key), verdict->valid);
    return verdict->valid;
}

PdfResult<std::optional<CmapRecordSummary>> FontPrograms::truetype_cmap_summary(const pdf::Object& source,
                                                                                const pdf::Stream& stream)
{
    const auto reference = source.as_reference();
    if (reference) {
        // A stored summary may be empty, which means that the records could not be read; that
        // answer is reused as well.
        if (const auto found = cmap_summaries_.find(*reference); found != cmap_summaries_.end()) {
            return found->second;
        }
    }
    std::optional<CmapRecordSummary> summary;
    // Bytes another reader already decoded are the ones a fresh decode would give.
    if (const auto known = reference ? known_font_stream(streams_, *reference) : nullptr) {
        summary = cmap_record_summary(font_program_bytes(*known));
    } else {
        // The bytes go into the shared buffer and not into the cache. The summary has to be taken
        // from them before the next decode overwrites the buffer.
        if (auto decoded = decode_font_stream_into(document_, stream, work_, decode_buffer_); !decoded) {
            return std::unexpected(decoded.error());
        }
        summary = cmap_record_summary(font_program_bytes(decode_buffer_));
    }
    if (reference) {
        cmap_summaries_.emplace(*reference, summary);
    }
    return summary;
}

PdfResult<std::shared_ptr<const CidToGidMap>> FontPrograms::cid_to_gid_map(const pdf::Object& value)
{
    const auto reference = value.as_reference();
    if (reference) {
        if (const auto found = cid_to_gid_maps_.find(*reference); found != cid_to_gid_maps_.end()) {
            return found->second;
        }
    }
    auto map = resolve_cid_to_gid_map(document_, value, work_);
    if (!map) {
        return std::unexpected(std::move(map.error()));
    }
    // The map is put under shared ownership, so fonts that name the same map object use one copy,
    // and a caller may keep it.
    auto shared = std::make_shared<const CidToGidMap>(std::move(*map));
    if (reference) {
        cid_to_gid_maps_.emplace(*reference, shared);
    }
    return shared;
}

PdfResult<std::optional<std::set<std::uint16_t>>> FontPrograms::cff_cids(const pdf::Object& source,
                                                                         const pdf::Stream& stream)
{
    const auto program = cached_cff_program(source, stream);
    if (!program) {
        return std::unexpected(program.error());
    }
    // None says that the font cannot be read by CID at all, which differs from an empty set of
    // CIDs.
    if (!(*program)->reads_by_cid()) {
        return std::nullopt;
    }
    return (*program)->cids();
}

PdfResult<std::optional<TrueTypeGlyphs>> FontPrograms::truetype_glyphs(const pdf::Object& source,
                                                                       const pdf::Stream& stream)
{
    const auto program = cached_truetype_program(source, stream);
    if (!program) {
        return std::unexpected(program.error());
    }
    const RawTrueType* raw = (*program)->raw();
    // A program that cannot be parsed gives none. One that parses but lacks a glyph count still
    // gives a result, with glyph_count left at its default.
    if (raw == nullptr) {
        return std::nullopt;
    }
    TrueTypeGlyphs glyphs;
    if (raw->glyph_count) {
        glyphs.glyph_count = static_cast<std::uint32_t>(*raw->glyph_count);
    }
    // May be null when the glyph descriptions could not be read, so callers have to test it.
    glyphs.descriptions = (*program)->glyph_descriptions();
    return glyphs;
}

}  // namespace tessik::font_embedding
