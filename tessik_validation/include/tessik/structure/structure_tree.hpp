#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tessik/findings.hpp>
#include <tessik/error.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/structure/role_map.hpp>
#include <tessik/structure/structure_tree_summary.hpp>
#include <tessik/structure/tables.hpp>
#include <tessik/work_ledger.hpp>

// The walk over the logical structure tree: the root, its role map, and every structure element
// reachable through /K, depth first and in document order. The element rules hang off this walk
// (structure_elements.hpp); what they find is gathered in one StructureTreeSummary.
namespace tessik::document_features {

// What a structure element hands to the walk of its kids.
struct StructureTraversalContext {
    // The parent's standard type after role mapping; absent at the root, for a parent without
    // one, and whenever the tagged-structure rules are not asked for.
    std::optional<std::string_view> parent_standard_type;
    bool parent_has_lang = false;  // the parent or an ancestor has a non-null /Lang
    std::optional<PdfObjectId> parent_page_id;  // the nearest /Pg reference on the path
};

// One finding of an element's own checks, kept to be listed again at each later visit: about the
// element itself (its identifier, and a message that outlives the walk), or one that a table
// layout found about a cell.
struct KeptFinding {
    FindingList StructureTreeSummary::*list;
    std::string_view message;           // about the element
    const RuleFailure* cell = nullptr;  // else a table layout's finding
    const FindingList* cells = nullptr; // or a table layout's list of findings about its cells
};

// What the checks of one structure element find from the element object alone. The walk keeps
// one per element object (and the identifier it was reached through). The walk meets each
// indirect element once, so a visit that finds the verdict made (an element met again) adds the
// same findings again and runs only what depends on its path, at a cost that does not grow with
// what the element holds (a long /Lang, a long /S name, a table's grid). Kept small: a tree has
// as many as elements.
struct ElementVerdict {
    // Bit i: the string entry of the i-th text alternative (/ActualText, /Alt, /E) is set. Read
    // at the first visit with no language on the path.
    static constexpr std::uint8_t texts_unread = 0x80;
    std::uint8_t texts_without_language = texts_unread;
    bool judged = false;          // its own checks have run
    bool holds_note_id = false;   // a Note with a non-empty /ID: the walk keeps it (note_holding)
    // Its /S name through the role map, when the element rules ask for it.
    std::optional<std::string_view> standard_type;
    // Of its own checks, in the order they were made.
    std::vector<KeptFinding> findings;
};

// A Note's non-empty /ID, viewed in the loaded document, and once the Note has been met, its
// entry among the /IDs of the summary.
struct NoteHolding {
    std::string_view id;
    std::optional<NoteIdOwners::iterator> owner;
};

// The questions the element checks ask of an element's structure kids; elements that share one
// /K array share the answers.
enum class KidQuestion : std::uint8_t {
    MultipleH,
    MultipleCaptions,
    MultipleTHeads,
    MultipleTFoots,
    CaptionNotFirst,
    RowHasNonCell,
    ListHasNonListPart,
    ListItemHasNonItemPart,
    SectionHasNonRow,
    TableHasNonTablePart,
    TFootWithoutTBody,
    THeadWithoutTBody,
};

// The state of one walk. The kids are walked by the object walk, on an explicit stack, so the
// depth of a tree costs heap, not native stack, whatever the limits say.
class StructureWalk {
public:
    // `root_id` starts the ancestor path, so that a /K leading back to the root is a cycle.
    StructureWalk(const pdf::Document& document, work_ledger::WorkLedger& work, FeatureDemand demand,
                  StructureTreeSummary& summary, const RoleMappings& role_map, std::optional<PdfObjectId> root_id);

    const pdf::Document& document() const { return document_; }
    const limits::SafetyLimits& limits() const { return limits_; }
    work_ledger::WorkLedger& work() { return work_; }
    work_ledger::WorkCounts& counts() { return work_.counts(); }
    object_resolution::Resolver object_resolver() const { return {document_, limits_}; }
    FeatureDemand demand() const { return demand_; }
    StructureTreeSummary& summary() { return summary_; }
    const RoleMappings& role_map() const { return role_map_; }

    // The standard type of a name through the role map.
    std::optional<std::string_view> standard_type(std::string_view name) { return resolver_.standard_type(name); }
    bool resolves_to_standard_type(std::string_view name) { return resolver_.resolves_to_standard(name); }
    // The same answers for analyses that read many elements of one part of the tree (tables).
    RoleMapResolver& standard_types() { return resolver_; }
    // The layouts of the tables met so far, by the /K they read.
    TableLayouts& table_layouts() { return table_layouts_; }

    // The verdict on a dictionary among the kids, reached through `element_id`; empty (not yet
    // judged) at its first visit, and at every visit when the validation does repeated work again.
    ElementVerdict& verdict(const pdf::Dictionary& element, std::optional<PdfObjectId> element_id);
    // The /ID of a Note whose verdict holds one.
    NoteHolding& note_holding(const ElementVerdict& verdict) { return note_holdings_[&verdict]; }
    // The description of a structure element's /Lang that its grammar rejects.
    std::string_view invalid_language_message() const { return invalid_language_message_; }
    // Whether a written /Lang string is valid under each grammar: decoded and tested once per
    // string the loaded document holds, however many elements name it (at every use when the
    // validation does repeated work again).
    struct LanguageVerdict {
        bool rfc1766 = false;
        bool pdfa23 = false;
        bool pdfua1 = false;
    };
    const LanguageVerdict& language_verdict(std::string_view written);
    // The entry of a Note /ID among the summary's, added with `holder` as its first holder when
    // new (then true); looked up once per string the loaded document holds.
    std::pair<NoteIdOwners::iterator, bool> note_id_owner(std::string_view id, std::optional<PdfObjectId> holder);

    // Hands the walk the kids (a /K entry, as written) of the element being inspected, with the
    // context they inherit.
    void schedule_kids(const pdf::Object& value, const StructureTraversalContext& context);

    // Walks the kids of the root, depth first, in document order; the first error ends it.
    PdfResult<void> run(const pdf::Object& kids);

private:
    using KidStep = object_walk::Step<StructureTraversalContext>;
    using KidVisit = object_walk::Visit<StructureTraversalContext>;
    struct Kids;
    // One kid value met first: resolution, arrays, marked-content references and elements.
    PdfResult<KidVisit> inspect_kid(const KidStep& kid);
    void record_marked_content_reference(const pdf::Dictionary& reference, const StructureTraversalContext& context);

    // An element object: where the loaded document holds its entries, and the identifier it was
    // reached through (a chain of references may reach one dictionary from several).
    using ElementKey = std::pair<const pdf::DictionaryEntry*, std::optional<PdfObjectId>>;
    struct ElementKeyHash {
        std::size_t operator()(const ElementKey& key) const;
    };
    // A string the loaded document holds: where its bytes are, and how many.
    using TextKey = std::pair<const char*, std::size_t>;
    struct TextKeyHash {
        std::size_t operator()(const TextKey& key) const;
    };

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;
    FeatureDemand demand_;
    StructureTreeSummary& summary_;
    const RoleMappings& role_map_;
    RoleMapResolver resolver_;
    TableLayouts table_layouts_;
    // Each indirect kid is walked once, whatever the paths to it; one among its own ancestors (or
    // the root) is an error.
    object_walk::ObjectWalk kids_walk_;
    // The kids the element being inspected hands on.
    std::optional<std::pair<const pdf::Object*, StructureTraversalContext>> scheduled_;
    std::unordered_map<ElementKey, ElementVerdict, ElementKeyHash> verdicts_;
    std::unordered_map<TextKey, LanguageVerdict, TextKeyHash> languages_;
    std::unordered_map<TextKey, NoteIdOwners::iterator, TextKeyHash> note_ids_;
    std::unordered_map<const ElementVerdict*, NoteHolding> note_holdings_;
    std::string invalid_language_message_;
};

// The structure tree of the catalog: the root checks, the role map (demand bit role_map), the
// walk, the unmapped-type flag and the H findings. An element that several paths reach is walked
// once, with what the first path hands it. Fails with ReferenceDepth for a walk deeper than
// max_reference_depth or an element among its own ancestors, with TooManyObjects for more than
// max_object_count kid values, and with the errors of the element rules. The walk's work is
// counted in the ledger's structure counts.
PdfResult<StructureTreeSummary> inspect_structure_tree(const pdf::Document& document,
                                                        const pdf::Dictionary& catalog,
                                                        work_ledger::WorkLedger& work, FeatureDemand demand);

// The last step of every structure element: its text languages, the marked-content identifiers
// of its /K that get a language through the tree, and its kids, scheduled with the context they
// inherit.
PdfResult<void> inspect_structure_children(StructureWalk& walk, const pdf::Dictionary& element,
                                           std::optional<PdfObjectId> element_id,
                                           const StructureTraversalContext& context, ElementVerdict& verdict);

}  // namespace tessik::document_features
