/*
 * Looks through the document catalog and the pages of a PDF for entries that PDF/A restricts and
 * records each hit as a RuleFailure in the caller's DocumentFeatureSummary.
 * inspect_catalog_entries tests the catalog's own keys, then follows /Perms and /AcroForm, and
 * goes on to the signature dictionaries only when /Perms holds /DocMDP. inspect_pages judges each
 * page's /PresSteps and five boundary boxes through page_boundary_size. Findings go into the
 * summary, while the returned PdfResult carries only reading errors, so a document with findings
 * still yields success. The summary's catalog_id has to be set beforehand, because the catalog
 * findings copy it.
 */
#include <tessik/structure/catalog_features.hpp>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

namespace tessik::document_features {
namespace {

using object_resolution::contains_key;

// The position in this array is also the index into PageVerdicts::usable_boxes, and it fixes the
// order in which one page's box findings are reported.
constexpr std::array<std::string_view, 5> boundary_boxes = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
constexpr std::array<std::string_view, 3> digest_keys = {"DigestLocation", "DigestMethod", "DigestValue"};

// Both bounds are inclusive: a side of exactly 3 or 14400 units passes, while 2.5 does not.
constexpr float smallest_page_size = 3.0F;
constexpr float largest_page_size = 14400.0F;

// Tries the integer form first, so 612 and 612.0 end up as the same float; a value that is neither
// integer nor real gives nullopt. Above 16777216 a float no longer holds every integer exactly,
// which is far beyond the largest usable size.
std::optional<float> single_precision_number(const pdf::Object& value)
{
    if (const auto integer = value.as_integer()) {
        return static_cast<float>(*integer);
    }
    return value.as_real();
}

// A size outside the bounds, or not a number at all, is not usable.
bool usable_size(float size) { return size >= smallest_page_size && size <= largest_page_size; }

// Gives an identifier only for a value written as a reference. A direct value has none, so the
// caller has to choose which object a finding should name instead.
std::optional<PdfObjectId> reference_id(const pdf::Object& value)
{
    const auto reference = value.as_reference();
    if (!reference) {
        return std::nullopt;
    }
    return object_resolution::object_id_of(*reference);
}

// Resolution where an unreadable value (a cycle or a too-long chain included) simply counts as
// absent.
const pdf::Object* resolve_or_absent(const pdf::Document& document, const pdf::Object& value,
                                     const limits::SafetyLimits& limits)
{
    // The error is dropped here, so callers cannot tell an unreadable value from a missing one.
    // Code that must report the error calls resolve_optional itself, as inspect_permissions does.
    const auto resolved = object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    return resolved ? *resolved : nullptr;
}

// Names the catalog as the offending object, so summary.catalog_id must already hold its final
// value when this runs.
void push_catalog_finding(std::vector<RuleFailure>& list, const DocumentFeatureSummary& summary,
                          std::string_view description)
{
    list.push_back(RuleFailure{summary.catalog_id, std::string(description)});
}

// The walk over the signature dictionaries' /Reference arrays. Each signature dictionary is a
// root whose children are its /Reference array; the reference dictionaries in it are leaves, read
// at each listing. An array that several signature dictionaries share is read once, and its
// findings name the first of them, as the findings of any shared node count once.
struct SignatureReferences {
    // Both members are references: the walk and the summary must outlive the visitor, and findings
    // land directly in the caller's summary.
    object_walk::ObjectWalk& walk;
    DocumentFeatureSummary& summary;

    // The signature dictionary that holds the array being read.
    using State = std::optional<PdfObjectId>;
    using Step = object_walk::Step<State>;
    using Visit = object_walk::Visit<State>;
    using Children = object_walk::Children<State>;

    // The root: a signature dictionary whose /Reference resolves to an array; an unreadable
    // /Reference counts as absent.
    static Visit signature(const pdf::Dictionary& dictionary, PdfObjectId id, const pdf::Document& document,
                           const limits::SafetyLimits& limits)
    {
        // The value as written is kept apart from the resolved one. Resolution only proves that
        // there is an array to read; the walk receives the written value as the child list,
        // together with the identifier that the findings will name.
        const pdf::Object* references = dictionary.find("Reference");
        const pdf::Object* resolved = references == nullptr ? nullptr : resolve_or_absent(document, *references, limits);
        if (resolved == nullptr || !resolved->as_array()) {
            return Visit::not_a_node();
        }
        return Visit::node(Children::array(references, id));
    }

    // Called for the root and for the elements of its array, told apart by depth. At depth 0 both
    // optionals are dereferenced unchecked, which relies on inspect_signature_references starting
    // the walk only from a dictionary and with an identifier.
    PdfResult<Visit> first(const Step& step)
    {
        if (step.depth == 0) {
            return signature(*step.written.as_dictionary(), *step.parent, walk.document(), walk.limits());
        }
        const auto reference =
            object_resolution::resolve_optional(walk.document(), step.written, walk.limits().max_reference_depth);
        // Stricter than for /Reference itself: an element that cannot be resolved ends the whole
        // inspection with its error.
        if (!reference) {
            return std::unexpected(reference.error());
        }
        const auto dictionary = *reference == nullptr ? std::nullopt : (*reference)->as_dictionary();
        // One digest key is enough and the search stops there, so a reference dictionary holding
        // all three keys still gives a single finding.
        const bool has_digest_key = dictionary && std::ranges::any_of(digest_keys, [&](std::string_view key) {
                                        return dictionary->contains(key);
                                    });
        if (has_digest_key) {
            // For an element, step.parent is the identifier that signature() passed along with the
            // array, so the finding names the signature dictionary and not the reference
            // dictionary.
            summary.signature_refs_with_digest_keys.push_back(
                RuleFailure{step.parent, "signature reference contains a forbidden digest key in the presence of DocMDP"});
        }
        // Elements are leaves with or without a finding, so the walk never descends into a
        // reference dictionary.
        return Visit::not_a_node();
    }
};

// Under DocMDP, signature references may not carry digest keys: one finding per offending
// reference dictionary, naming the signature dictionary that holds /Reference. The arrays are
// read through one object walk, which charges every signature dictionary and every element read
// as a step: past max_object_count steps, TooManyObjects.
PdfResult<void> inspect_signature_references(const pdf::Document& document, work_ledger::WorkLedger& work,
                                             DocumentFeatureSummary& summary)
{
    // Built outside the loop, because an array shared by several signature dictionaries can be
    // recognised as already read only if one walk sees them all.
    object_walk::ObjectWalk walk(document, work);
    SignatureReferences visitor{walk, summary};
    // Signature dictionaries are recognised by their /Reference key alone, among all indirect
    // objects; /Type is not consulted, and a dictionary nested directly in another object is not
    // taken as a root.
    for (const pdf::IndirectObject& object : document.objects()) {
        const auto signature = object.object.as_dictionary();
        if (!signature || !signature->contains("Reference")) {
            continue;
        }
        const PdfObjectId id = object_resolution::object_id_of(object.id);
        // The starting depth of 0 is what makes first() treat this object as a signature
        // dictionary, and the identifier becomes the state it reads as step.parent.
        if (auto walked = object_walk::walk_depth_first(walk, object.object, 0, std::optional(id), visitor,
                                                        object_walk::OnCycle::Pass);
            !walked) {
            return walked;
        }
    }
    return {};
}

// Only the presence of /DocMDP counts; its value is not read. An unreadable /Perms gives false
// here without an error, and inspect_permissions, which resolves the same value again, is where
// that error comes out.
bool has_doc_mdp(const pdf::Document& document, const pdf::Object& permissions, const limits::SafetyLimits& limits)
{
    const pdf::Object* resolved = resolve_or_absent(document, permissions, limits);
    const auto dictionary = resolved == nullptr ? std::nullopt : resolved->as_dictionary();
    return dictionary && dictionary->contains("DocMDP");
}

PdfResult<void> inspect_permissions(const pdf::Document& document, const pdf::Object& permissions,
                                    const limits::SafetyLimits& limits, DocumentFeatureSummary& summary)
{
    const auto resolved = object_resolution::resolve_optional(document, permissions, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved == nullptr ? std::nullopt : object_resolution::dictionary_based(**resolved);
    if (!dictionary) {
        return {};
    }
    // An empty dictionary passes, as does one with only /UR3 and /DocMDP. Several foreign keys
    // still make one finding, since the test asks only whether there is one.
    const bool other_key = std::ranges::any_of(dictionary->entries(), [](const pdf::DictionaryEntry& entry) {
        return entry.key != "UR3" && entry.key != "DocMDP";
    });
    if (other_key) {
        // A /Perms written directly in the catalog has no identifier of its own, so the finding
        // falls back to the catalog's.
        summary.permissions_with_invalid_keys.push_back(
            RuleFailure{reference_id(permissions).or_else([&] { return summary.catalog_id; }),
                        "permissions dictionary contains a key other than /UR3 or /DocMDP"});
    }
    return {};
}

// The finding names the catalog even when the form is an indirect object of its own. A missing or
// null form, or one that is not based on a dictionary, passes without a finding.
PdfResult<void> inspect_xfa(const pdf::Document& document, const pdf::Object& acro_form,
                            const limits::SafetyLimits& limits, DocumentFeatureSummary& summary)
{
    const auto resolved = object_resolution::resolve_optional(document, acro_form, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved == nullptr ? std::nullopt : object_resolution::dictionary_based(**resolved);
    if (dictionary && contains_key(*dictionary, "XFA")) {
        push_catalog_finding(summary.acro_forms_with_xfa, summary, "the catalog AcroForm contains /XFA");
    }
    return {};
}

}  // namespace

// Returns whether the box gives no cause for a finding, not whether it exists: an absent or null
// box is true. [0 0 612 792] measures 612 by 792 and is true; [0 0 2 792] is false because its
// width is below 3. Errors are kept for entries that cannot be read.
PdfResult<bool> page_boundary_size(const pdf::Document& document, const pdf::Dictionary& page, std::string_view box,
                                   work_ledger::WorkLedger& work)
{
    const auto written = object_walk::inherited_entry(document, work, page, box);
    if (!written) {
        return std::unexpected(written.error());
    }
    if (*written == nullptr) {
        return true;
    }
    const auto value = object_resolution::resolve_optional(document, **written, work.limits().max_reference_depth);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return true;
    }
    const auto array = (*value)->as_array();
    // A value that is present but is not an array of exactly four elements is false, unlike an
    // absent one.
    if (!array || array->size() != 4) {
        return false;
    }
    std::array<float, 4> corners{};
    for (std::size_t index = 0; index < corners.size(); ++index) {
        const auto number = single_precision_number((*array)[index]);
        // A corner that is not a number ends the check with true, before any size is computed.
        if (!number) {
            return true;
        }
        corners[index] = *number;
    }
    // The absolute difference accepts opposite corners in either order: [612 792 0 0] also
    // measures 612 by 792.
    const float width = std::fabs(corners[2] - corners[0]);
    const float height = std::fabs(corners[3] - corners[1]);
    return usable_size(width) && usable_size(height);
}

namespace {

// What the page checks find in one page dictionary, whatever number the page list gives it.
struct PageVerdicts {
    // Holds no page number, which is what lets inspect_pages reuse one set of verdicts for every
    // listing of the same page object.
    bool pres_steps = false;
    // Starts out as all false, meaning unusable, so every element has to be filled before the
    // findings are drawn from it.
    std::array<bool, boundary_boxes.size()> usable_boxes{};
};

PdfResult<PageVerdicts> page_verdicts(const pdf::Document& document, const pdf::Dictionary& page,
                                      work_ledger::WorkLedger& work)
{
    PageVerdicts verdicts{.pres_steps = contains_key(page, "PresSteps")};
    // An error on any box abandons the whole page; no partly filled verdicts reach the caller.
    for (std::size_t index = 0; index < boundary_boxes.size(); ++index) {
        const auto usable = page_boundary_size(document, page, boundary_boxes[index], work);
        if (!usable) {
            return std::unexpected(usable.error());
        }
        verdicts.usable_boxes[index] = *usable;
    }
    return verdicts;
}

}  // namespace

PdfResult<void> inspect_pages(const pdf::Document& document, std::span<const PageEntry> pages,
                              work_ledger::WorkLedger& work, DocumentFeatureSummary& summary)
{
    // A page object the page tree lists again is judged once: each further listing only adds
    // its findings under its own number.
    std::unordered_map<PdfObjectId, PageVerdicts> judged;
    std::size_t number = 0;
    for (const PageEntry& entry : pages) {
        ++number;  // a page that does not resolve still takes its number
        const auto page_id = entry.object_id();
        // A page without an identifier cannot be looked up, so it is judged afresh at every
        // listing.
        const auto known = page_id ? judged.find(*page_id) : judged.end();
        PageVerdicts verdicts;
        if (known != judged.end()) {
            verdicts = known->second;
        } else {
            const auto page = entry.resolve(document);
            if (!page) {
                continue;
            }
            // Counts real judgements only; a listing answered from the map does not raise it.
            ++work.counts().page_dictionaries_judged;
            auto found = page_verdicts(document, *page, work);
            if (!found) {
                return std::unexpected(found.error());
            }
            verdicts = *found;
            // With reuse switched off the map stays empty and each listing is judged again. The
            // findings are the same either way, only the work differs.
            if (page_id && work.reuses_repeated_work()) {
                judged.emplace(*page_id, verdicts);
            }
        }
        if (verdicts.pres_steps) {
            // The number belongs to the listing, not to the page object: one object listed as
            // pages 2 and 5 offers two findings that differ in their text. The failure is passed
            // as a callable, so its message is formatted only if the list calls it.
            summary.pages_with_pres_steps.push_distinct(
                [&] { return RuleFailure{page_id, fmt::format("page {} contains /PresSteps", number)}; });
        }
        for (std::size_t index = 0; index < boundary_boxes.size(); ++index) {
            if (!verdicts.usable_boxes[index]) {
                summary.invalid_page_boundaries.push_distinct([&] {
                    return RuleFailure{page_id,
                                       fmt::format("page {} has an invalid /{} size", number, boundary_boxes[index])};
                });
            }
        }
    }
    return {};
}

// Runs the plain key tests first and the steps that can fail afterwards. The first error ends the
// function, with the findings made so far left in the summary.
PdfResult<void> inspect_catalog_entries(const pdf::Document& document, const pdf::Dictionary& catalog,
                                        const std::optional<pdf::Dictionary>& name_dictionary,
                                        work_ledger::WorkLedger& work, DocumentFeatureSummary& summary)
{
    const limits::SafetyLimits& limits = work.limits();
    if (contains_key(catalog, "Requirements")) {
        push_catalog_finding(summary.catalog_with_requirements, summary, "document catalog contains /Requirements");
    }
    if (name_dictionary && contains_key(*name_dictionary, "AlternatePresentations")) {
        push_catalog_finding(summary.catalog_with_alternate_presentations, summary,
                             "document name dictionary contains /AlternatePresentations");
    }
    // Taken as written: a reference counts as a value other than false.
    const pdf::Object* needs_rendering = catalog.find("NeedsRendering");
    // as_bool() gives an optional, and an empty optional compares unequal to false. So true, a
    // number or a reference is reported, while false, null and a missing key are not.
    if (needs_rendering != nullptr && !needs_rendering->is_null() && needs_rendering->as_bool() != false) {
        push_catalog_finding(summary.catalog_with_needs_rendering, summary,
                             "document catalog contains a non-false /NeedsRendering value");
    }
    if (const pdf::Object* permissions = catalog.find("Perms")) {
        if (has_doc_mdp(document, *permissions, limits)) {
            if (auto inspected = inspect_signature_references(document, work, summary); !inspected) {
                return inspected;
            }
        }
        // Runs whether or not /DocMDP was found, since the check for foreign keys applies to any
        // permissions dictionary.
        if (auto inspected = inspect_permissions(document, *permissions, limits, summary); !inspected) {
            return inspected;
        }
    }
    if (const pdf::Object* acro_form = catalog.find("AcroForm")) {
        return inspect_xfa(document, *acro_form, limits, summary);
    }
    return {};
}

}  // namespace tessik::document_features
