/*
 * Checks a composite font dictionary together with its descendant CIDFont and its CMap, and
 * appends a message to a list in findings_ for a rule that is broken. inspect_composite_font
 * drives the work: it looks at the descendant first, then sorts /Encoding into an Identity name,
 * an embedded stream or something else. A stream goes on to inspect_embedded_cmap, and both CMap
 * paths can end in record_type0_system_info, which compares the two character collections. Facts
 * read from an embedded CMap are kept in embedded_cmap_facts_ under the stream's object id, so
 * fonts that share a CMap decode it once.
 */
#include <tessik/fonts/scanner.hpp>

#include <fmt/format.h>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/fonts/cid_fonts.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/predefined_cmaps.hpp>
#include <tessik/fonts/streams.hpp>
#include <tessik/intake/object_resolution.hpp>

// Rules on a Type 0 font as a whole: the /CIDSet of a subset descendant, the /CIDToGIDMap of an
// embedded TrueType descendant, the embedding, references, CID range and writing mode of its
// CMap, and whether the CIDFont and the CMap describe the same character collection.
namespace tessik::font_embedding {

namespace {

using fixed_ceilings::largest_cid;

bool is_identity_cmap_name(std::optional<std::string_view> name)
{
    // An absent name equals neither literal, so a CMap without a name is not taken for Identity
    // and goes on to the later checks.
    return name == "Identity-H" || name == "Identity-V";
}

// A named base CMap outside the set PDF/A-2 and PDF/A-3 accept.
bool is_unaccepted_reference(const std::optional<std::string_view>& name)
{
    // No name means no base CMap is referenced, which counts as accepted.
    return name && !is_pdfa_2_3_predefined_cmap(*name);
}

}  // namespace

// A broken rule is recorded and checking goes on, while an error from resolving or decoding is
// returned at once; findings pushed before that error stay in findings_.
PdfResult<void> Scanner::inspect_composite_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                                const std::string& description, bool visible)
{
    // The result has two layers: the outer one holds an error, the inner one is empty when the
    // font has no descendant. An empty descendant skips the rules of this block, but the /Encoding
    // rules below still run.
    const auto descendant = first_descendant_dictionary(document_, font, limits_);
    if (!descendant) {
        return std::unexpected(descendant.error());
    }
    if (*descendant) {
        if (auto checked = inspect_cid_subset_font(**descendant, object_id, description); !checked) {
            return checked;
        }
        const auto subtype = resolved_name(document_, **descendant, "Subtype", limits_);
        if (!subtype) {
            return std::unexpected(subtype.error());
        }
        if (*subtype == "CIDFontType2") {
            const auto embedded = font_is_embedded(document_, **descendant, limits_, programs_);
            if (!embedded) {
                return std::unexpected(embedded.error());
            }
            // Starts as true so that a descendant that is not embedded gets no finding; only an
            // embedded one must have the map.
            bool valid_map = true;
            if (*embedded) {
                // The key test has to come before the lookup below, whose result is dereferenced
                // without a check of its own.
                valid_map = object_resolution::contains_key(**descendant, "CIDToGIDMap");
                if (valid_map) {
                    const auto valid = valid_cid_to_gid_map(document_, *(*descendant)->find("CIDToGIDMap"), limits_);
                    if (!valid) {
                        return std::unexpected(valid.error());
                    }
                    valid_map = *valid;
                }
            }
            if (!valid_map) {
                const auto finding =
                    font_failure(object_id, description, "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap");
                findings_.invalid_cid_to_gid_maps_pdfa2.push_back(finding);
                // PDF/A-1 exempts fonts used only for invisible text.
                if (visible) {
                    findings_.invalid_cid_to_gid_maps.push_back(finding);
                }
            }
        }
    }

    if (!object_resolution::contains_key(font, "Encoding")) {
        return {};
    }
    // The entry is kept as written, before resolution, because inspect_embedded_cmap needs its
    // reference as the cache key.
    const pdf::Object& encoding_entry = *font.find("Encoding");
    const auto encoding = object_resolution::resolve_optional(document_, encoding_entry, limits_.max_reference_depth);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    // The entry may resolve to nothing, so the pointer is tested before each use; such an entry
    // has no name and is no stream, and falls through to the unembedded case.
    const auto name = *encoding == nullptr ? std::nullopt : (*encoding)->as_name();
    if (is_identity_cmap_name(name)) {
        return {};
    }
    if (const auto stream = *encoding == nullptr ? std::nullopt : (*encoding)->as_stream()) {
        return inspect_embedded_cmap(encoding_entry, *stream, *descendant, object_id, description);
    }
    const auto finding = font_failure(object_id, description, "uses a non-Identity CMap that is not embedded");
    // What arrives here is a name other than Identity, or an object that is neither name nor
    // stream. An accepted predefined name has a list of its own; the rest, including an entry
    // without a name, goes to unembedded_cmaps.
    if (name && is_pdfa_2_3_predefined_cmap(*name)) {
        findings_.unembedded_predefined_cmaps.push_back(finding);
    } else {
        findings_.unembedded_cmaps.push_back(finding);
    }
    if (!*descendant || !name) {
        return {};
    }
    // A null pointer means the name is not built in, so there is nothing to compare and no further
    // finding. A pointer to an empty optional still goes on, and record_type0_system_info counts
    // it as a mismatch.
    const std::optional<CidSystemInfo>* cmap_info = built_in_cmap_system_info(*name);
    if (cmap_info == nullptr) {
        return {};
    }
    const auto cid_font_info = cid_system_info(document_, **descendant, limits_);
    if (!cid_font_info) {
        return std::unexpected(cid_font_info.error());
    }
    record_type0_system_info(object_id, description, *cid_font_info, *cmap_info);
    return {};
}

PdfResult<void> Scanner::inspect_cid_subset_font(const pdf::Dictionary& descendant,
                                                 std::optional<PdfObjectId> object_id, const std::string& description)
{
    const auto base_font = resolved_name(document_, descendant, "BaseFont", limits_);
    if (!base_font) {
        return std::unexpected(base_font.error());
    }
    if (!*base_font || !is_subset_font_name(**base_font)) {
        return {};
    }
    const auto descriptor = font_descriptor_dictionary(document_, descendant, limits_);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    // Stays false for a missing descriptor, a missing key, an entry that resolves to nothing and a
    // value that is not a stream, so these four cases share one finding.
    bool has_cid_set = false;
    if (*descriptor && object_resolution::contains_key(**descriptor, "CIDSet")) {
        const auto cid_set = resolved_entry(document_, **descriptor, "CIDSet", limits_);
        if (!cid_set) {
            return std::unexpected(cid_set.error());
        }
        has_cid_set = *cid_set != nullptr && (*cid_set)->as_stream().has_value();
    }
    if (!has_cid_set) {
        findings_.missing_cid_subset_cidsets.push_back(
            font_failure(object_id, description, "has a CIDFont subset without a descriptor /CIDSet stream"));
    }
    return {};
}

// `source` is the /Encoding entry as written and `cmap` the stream it resolves to; passing a
// resolved object as `source` would lose the reference and with it the caching.
PdfResult<void> Scanner::inspect_embedded_cmap(const pdf::Object& source, const pdf::Stream& cmap,
                                               const std::optional<pdf::Dictionary>& descendant,
                                               std::optional<PdfObjectId> object_id, const std::string& description)
{
    const pdf::Dictionary& dictionary = cmap.dictionary();
    const auto cmap_name = resolved_name(document_, dictionary, "CMapName", limits_);
    if (!cmap_name) {
        return std::unexpected(cmap_name.error());
    }
    // An Identity /CMapName ends the checks here, before the program is decoded, so its CIDs and
    // writing mode are not looked at.
    if (is_identity_cmap_name(*cmap_name)) {
        return {};
    }
    if (descendant) {
        const auto cid_font_info = cid_system_info(document_, *descendant, limits_);
        if (!cid_font_info) {
            return std::unexpected(cid_font_info.error());
        }
        const auto cmap_info = cid_system_info(document_, dictionary, limits_);
        if (!cmap_info) {
            return std::unexpected(cmap_info.error());
        }
        record_type0_system_info(object_id, description, *cid_font_info, *cmap_info);
    }
    // A missing /WMode and one that gives no integer both count as 0.
    std::int64_t dictionary_wmode = 0;
    if (const pdf::Object* wmode = dictionary.find("WMode")) {
        const auto value = resolved_integer(document_, limits_, *wmode);
        if (!value) {
            return std::unexpected(value.error());
        }
        dictionary_wmode = value->value_or(0);
    }

    // The program is read afresh here and not kept; what it tells is kept per object.
    const auto reference = source.as_reference();
    // A stream without a reference has no key, so it takes the end iterator and is decoded on each
    // call.
    auto known = reference ? embedded_cmap_facts_.find(*reference) : embedded_cmap_facts_.end();
    EmbeddedCmapFacts facts;
    if (known != embedded_cmap_facts_.end()) {
        facts = known->second;
    } else {
        const auto content = decode_font_stream(document_, cmap, work_);
        if (!content) {
            return std::unexpected(content.error());
        }
        if (const auto usecmap = cmap_usecmap_name(*content)) {
            // Copied into a string of its own, since the facts outlive the decoded content, which
            // goes away with this block.
            facts.usecmap_name = std::string(*usecmap);
        }
        facts.maximal_cid = cmap_maximal_cid(*content);
        facts.wmode = cmap_content_wmode(*content);
        if (reference) {
            // Reached only after a successful decode, so a failure is not cached and a later font
            // tries again.
            embedded_cmap_facts_.emplace(*reference, facts);
        }
    }

    const auto dictionary_reference = resolved_cmap_reference_name(document_, dictionary, limits_);
    if (!dictionary_reference) {
        return std::unexpected(dictionary_reference.error());
    }
    // The base CMap can be named in the dictionary and in the program; if both are unaccepted, the
    // font still gets one finding.
    if (is_unaccepted_reference(*dictionary_reference) || is_unaccepted_reference(facts.usecmap_name)) {
        findings_.invalid_cmap_references.push_back(font_failure(
            object_id, description, "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set"));
    }
    // A CID equal to largest_cid passes, and so does a program for which no maximal CID was found.
    if (facts.maximal_cid && *facts.maximal_cid > largest_cid) {
        findings_.invalid_cmap_cids.push_back(
            font_failure(object_id, description, "uses an embedded CMap with a CID greater than 65,535"));
    }
    // The program's default is 0 as well, so two absent values agree. A program that sets 1 under
    // a dictionary without /WMode gives 1 against 0 and is recorded.
    const std::int64_t program_wmode = facts.wmode.value_or(0);
    if (program_wmode != dictionary_wmode) {
        findings_.invalid_cmap_wmodes.push_back(font_failure(
            object_id, description,
            fmt::format("has embedded CMap WMode {} but dictionary /WMode {}", program_wmode, dictionary_wmode)));
    }
    return {};
}

// The two comparisons are independent, and a side without system information fails both, which
// adds an entry to all three lists. The emptiness tests must stay first in each condition, as they
// guard the dereferences after them.
void Scanner::record_type0_system_info(std::optional<PdfObjectId> object_id, const std::string& description,
                                       const std::optional<CidSystemInfo>& cid_font,
                                       const std::optional<CidSystemInfo>& cmap)
{
    if (!cid_font || !cmap || !cid_font->matches_pdfa1(*cmap)) {
        findings_.incompatible_type0_system_info.push_back(font_failure(
            object_id, description, "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"));
    }
    if (!cid_font || !cmap || !cid_font->matches_pdfa2_or_3(*cmap)) {
        const auto finding = font_failure(
            object_id, description,
            "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap");
        findings_.incompatible_type0_system_info_pdfa2.push_back(finding);
        findings_.incompatible_type0_system_info_pdfua1.push_back(finding);
    }
}

}  // namespace tessik::font_embedding
