/*
 * Checks one tagged-PDF structure element at a time and adds what it finds to the lists of the
 * walk's summary. A first visit runs the checks that read only the element and stores their
 * findings in its verdict; a later visit adds those stored findings again instead of repeating the
 * work. After either, each visit of a named element runs the checks on its parent, heading order
 * and shared note identifiers, and then passes on to its children. State that outlives a visit
 * (verdicts, memo, last heading level, note owners) is reached through the walk, so the order of
 * visits matters.
 */
#include <tessik/structure/structure_elements.hpp>

#include <tessik/intake/catalog.hpp>
#include <tessik/intake/language.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/structure/tables.hpp>
#include <tessik/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <type_traits>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

namespace tessik::document_features {
namespace {

using SummaryList = FindingList StructureTreeSummary::*;
using KidType = std::optional<std::string_view>;

// An absent type is in no list. Callers rely on this in both directions: negated, it makes a kid
// or parent without a standard type count as wrong, so a check that tolerates such a kid has to
// test for the type itself first.
bool one_of(KidType type, std::initializer_list<std::string_view> types)
{
    // The test of `type` has to come first, since `*type` on an empty optional is undefined.
    return type && std::ranges::find(types, *type) != types.end();
}

// Lists findings an element's own checks made.
void list(StructureTreeSummary& summary, std::span<const KeptFinding> findings, std::optional<PdfObjectId> element_id)
{
    // A kept finding takes one of three forms, tried in this order: a whole list of cell findings,
    // one cell finding, or a message. The first two already carry the ids they report, so
    // `element_id` goes unused for them; the message form is built into a new failure here, with
    // its text copied out of the view.
    for (const KeptFinding& kept : findings) {
        if (kept.cells != nullptr) {
            (summary.*kept.list).append(*kept.cells);
        } else if (kept.cell != nullptr) {
            (summary.*kept.list).push(*kept.cell);
        } else {
            (summary.*kept.list).push(RuleFailure{element_id, std::string(kept.message)});
        }
    }
}

// Lists a finding of an element's own checks and keeps it in the element's verdict.
void keep(StructureWalk& walk, ElementVerdict& verdict, std::optional<PdfObjectId> element_id, KeptFinding finding)
{
    // The finding goes to two places because the summary is filled now and the verdict is what
    // later visits replay through `list`. A finding pushed straight to the summary would be
    // missing from the second visit of the same element on. The verdict stores the pointers and
    // the view inside `finding` as they are, so what they refer to has to live as long as the
    // verdict.
    verdict.findings.push_back(finding);
    list(walk.summary(), std::span(&finding, 1), element_id);
}

// The structure kids of one element with their standard types, resolved only as far as the kid
// checks ask: each check walks them from the first, and every kid is resolved once however many
// checks read it, while a check that stops early never resolves (or fails on) the kids after it.
class StructureKids {
public:
    // Nothing is read here; the first call of `identity` or `at` opens /K. Both arguments are held
    // by reference and must outlive this object.
    StructureKids(StructureWalk& walk, const pdf::Dictionary& element) : walk_(walk), element_(element) {}
    // A copy would have its own `kids_` while its `values_` could still point into the original's,
    // so copying is ruled out.
    StructureKids(const StructureKids&) = delete;
    StructureKids& operator=(const StructureKids&) = delete;

    // The elements of a /K array as the loaded document holds them; nothing for none and for a /K
    // that is not an array (its one value is held here).
    PdfResult<std::optional<pdf::Array>> identity()
    {
        if (auto opened = open(); !opened) {
            return std::unexpected(opened.error());
        }
        // The array serves as the key under which answers about the kids are remembered. With /K
        // [a b] the caller gets a view of the two elements; with /K a, the one value lies in this
        // object and would be no lasting key, so nothing is returned and the question is worked
        // out directly. An empty array gives nothing as well.
        if (values_.empty() || !kids_.as_array()) {
            return std::nullopt;
        }
        return std::optional<pdf::Array>(values_);
    }

    // The standard type, possibly absent, of the kid at `index`; nothing past the last kid.
    PdfResult<std::optional<KidType>> at(std::size_t index)
    {
        if (auto opened = open(); !opened) {
            return std::unexpected(opened.error());
        }
        // Values and typed kids are counted apart, because a value without an /S name, such as a
        // marked-content number, is passed over. For /K [0 P null Span], with P and Span standing
        // for elements of those types, `at(0)` reads two values and types one kid, `at(1)` reads
        // the other two and types the second, and `at(2)` finds no value left. The index therefore
        // counts structure kids, not positions in /K.
        while (types_.size() <= index && next_value_ < values_.size()) {
            // Counts each value resolved, including those that turn out to be no structure
            // element: four in a /K of four values that is read to its end, even if two kids come
            // of it.
            ++walk_.counts().structure_kids_typed;
            const auto kid = walk_.object_resolver().resolve_optional(values_[next_value_++]);
            if (!kid) {
                return std::unexpected(kid.error());
            }
            const auto dictionary = *kid == nullptr ? std::nullopt : (*kid)->as_dictionary();
            const pdf::Object* type = dictionary ? dictionary->find("S") : nullptr;
            // A kid that has a name but no standard type is still pushed, as an empty type, so
            // that it takes up an index. The checks can then tell it from the end of the kids, and
            // a Caption after it is not taken for the first child.
            if (const auto name = type == nullptr ? std::nullopt : type->as_name()) {
                types_.push_back(walk_.standard_type(*name));
            }
        }
        // Two levels of optional: the outer one is empty past the last kid, the inner one is empty
        // for a kid whose name leads to no standard type.
        if (index < types_.size()) {
            return std::optional<KidType>(types_[index]);
        }
        return std::nullopt;
    }

private:
    PdfResult<void> open()
    {
        if (opened_) {
            return {};
        }
        opened_ = true;
        const pdf::Object* kids = element_.find("K");
        // No /K, and below a /K that resolves to null, leave `values_` empty. The element then
        // simply has no kids, which is no error.
        if (kids == nullptr) {
            return {};
        }
        const auto value = walk_.object_resolver().resolve_optional(*kids);
        if (!value) {
            return std::unexpected(value.error());
        }
        if (*value != nullptr) {
            // The resolved value is copied into the member before it is listed, because the list
            // may be a view of that very object. Listing a local copy would leave `values_`
            // dangling once this method returns.
            kids_ = **value;
            const auto listed = listed_values(kids_, walk_.limits());
            if (!listed) {
                return std::unexpected(listed.error());
            }
            values_ = *listed;
        }
        return {};
    }

    StructureWalk& walk_;
    const pdf::Dictionary& element_;
    bool opened_ = false;
    pdf::Object kids_;  // the resolved /K; values_ may point at it
    std::span<const pdf::Object> values_;
    // Index into `values_` of the next value to resolve. It only moves forward and is kept between
    // checks, which is why a second check starts with the types already found and continues from
    // there.
    std::size_t next_value_ = 0;
    std::vector<KidType> types_;
};

// True at the first kid for which the predicate holds; the predicate may keep state.
template <typename Predicate>
PdfResult<bool> any_direct_structure_kid(StructureKids& kids, Predicate&& predicate)
{
    // The loop has no bound of its own; it ends when `at` fails, when it reports no further kid,
    // or when the predicate holds. An element without kids gives false at index 0.
    for (std::size_t index = 0;; ++index) {
        const auto kid = kids.at(index);
        if (!kid) {
            return std::unexpected(kid.error());
        }
        if (!*kid) {
            return false;
        }
        if (predicate(**kid)) {
            return true;
        }
    }
}

PdfResult<bool> contains_caption_not_first(StructureKids& kids)
{
    // `seen` turns true after the first kid of whatever type. For the kids Caption, P, Caption the
    // first passes because `seen` is still false, and the third makes the answer true. An absent
    // type never equals "Caption" but does set `seen`.
    return any_direct_structure_kid(kids, [seen = false](KidType type) mutable {
        const bool late_caption = seen && type == "Caption";
        seen = true;
        return late_caption;
    });
}

// A kid whose type is not among the allowed ones; a kid without a standard type is not allowed.
PdfResult<bool> contains_child_other_than(StructureKids& kids, std::initializer_list<std::string_view> allowed)
{
    return any_direct_structure_kid(kids, [&](KidType type) { return !one_of(type, allowed); });
}

// A row may hold kids without a standard type; only a known type other than TH or TD is wrong.
PdfResult<bool> table_row_contains_invalid_child(StructureKids& kids)
{
    return any_direct_structure_kid(kids, [](KidType type) { return type && !one_of(type, {"TH", "TD"}); });
}

PdfResult<bool> contains_multiple_children(StructureKids& kids, std::string_view child)
{
    // Stops at the second match, so kids beyond it are not resolved. With TR, THead, THead, TR and
    // `child` THead, the count goes 0, 1, 2 and the fourth kid is never asked for.
    return any_direct_structure_kid(kids, [child, count = 0](KidType type) mutable {
        count += type == child ? 1 : 0;
        return count > 1;
    });
}

PdfResult<bool> contains_child_without_other_child(StructureKids& kids, std::string_view child,
                                                   std::string_view required)
{
    bool seen_child = false;
    bool seen_required = false;
    // The walk can stop early only once both types have been seen, as that settles the answer as
    // false; the absence of `required` is known only after the last kid. For TFoot, TBody, TR it
    // stops at TBody and gives false; for TFoot, TR it runs to the end and gives true.
    const auto both = any_direct_structure_kid(kids, [&](KidType type) {
        seen_child = seen_child || type == child;
        seen_required = seen_required || type == required;
        return seen_child && seen_required;
    });
    if (!both) {
        return both;
    }
    return seen_child && !seen_required;
}

// The `kind` answer about `source` (to the question `aspect`), worked out by `answer` at its first
// question, or at every one when the validation does its repeated work again.
template <object_memo::Derived kind, typename Answer>
PdfResult<bool> answer_once(StructureWalk& walk, object_memo::Source source, Answer&& answer, std::uint32_t aspect = 0)
{
    // The answer is stored under the kind, the source and the aspect together. Two questions of
    // one kind about the same source must differ in aspect, or the second would be given the
    // answer to the first. A failure is handed on to the caller as an error, not turned into
    // false.
    const auto found = walk.work().memo().derived<kind>(
        source, [&]() -> PdfResult<bool> { return answer(); }, aspect);
    if (!found) {
        return std::unexpected(found.error());
    }
    return **found;
}

// An attribute object, or an array of them, with a PrintField attribute that gives a /Role name.
PdfResult<bool> attributes_contain_role(StructureWalk& walk, const pdf::Object& attributes)
{
    const std::size_t depth = walk.limits().max_reference_depth;
    const auto value = walk.object_resolver().resolve_optional(attributes);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return false;
    }
    // The key is built from both the written value and the one it resolves to, so it is made only
    // after the null case is gone.
    const auto source = object_memo::Source::reached(attributes, **value);
    return answer_once<object_memo::Derived::RoleInAttributes>(walk, source, [&]() -> PdfResult<bool> {
        const auto listed = listed_values(**value, walk.limits());
        if (!listed) {
            return std::unexpected(listed.error());
        }
        for (const pdf::Object& item : *listed) {
            const auto attribute = walk.object_resolver().resolve_optional(item);
            if (!attribute) {
                return std::unexpected(attribute.error());
            }
            const auto dictionary = *attribute == nullptr ? std::nullopt : (*attribute)->as_dictionary();
            // Attribute arrays in PDF may mix revision numbers with the attribute dictionaries, so
            // an item that is no dictionary is passed over and does not end the search.
            if (!dictionary) {
                continue;
            }
            const auto owner = object_resolution::resolved_name(walk.document(), *dictionary, "O", depth);
            if (!owner) {
                return std::unexpected(owner.error());
            }
            // An absent /O also differs from "PrintField" and skips the item. The owner has to be
            // settled before /Role is read, since a /Role under another owner does not count.
            if (*owner != "PrintField") {
                continue;
            }
            const auto role = object_resolution::resolved_name(walk.document(), *dictionary, "Role", depth);
            if (!role) {
                return std::unexpected(role.error());
            }
            // Any name will do; its value is not compared with a list of roles.
            if (*role) {
                return true;
            }
        }
        return false;
    });
}

// The class map of the structure tree root, a dictionary or a stream's dictionary.
PdfResult<std::optional<pdf::Dictionary>> class_map(StructureWalk& walk)
{
    // Goes from the catalog to /StructTreeRoot and on to /ClassMap. A step that is missing, null
    // or of the wrong type gives nothing, so the element just has no usable classes, while a value
    // that cannot be resolved is an error.
    const auto catalog = catalog::resolve_catalog(walk.document(), walk.limits());
    if (!catalog) {
        return std::unexpected(catalog.error());
    }
    if (!*catalog) {
        return std::nullopt;
    }
    const auto root = walk.object_resolver().resolved_entry((*catalog)->dictionary, "StructTreeRoot");
    if (!root) {
        return std::unexpected(root.error());
    }
    const auto root_dictionary = *root == nullptr ? std::nullopt : object_resolution::dictionary_based(**root);
    if (!root_dictionary) {
        return std::nullopt;
    }
    const auto map = walk.object_resolver().resolved_entry(*root_dictionary, "ClassMap");
    if (!map) {
        return std::unexpected(map.error());
    }
    return *map == nullptr ? std::nullopt : object_resolution::dictionary_based(**map);
}

// A PrintField /Role given by the element's own attributes or by one of its attribute classes.
PdfResult<bool> has_role_attribute(StructureWalk& walk, const pdf::Dictionary& element)
{
    if (const pdf::Object* attributes = element.find("A")) {
        const auto found = attributes_contain_role(walk, *attributes);
        // A failure and a positive answer both end the search here; only a plain false goes on to
        // the classes in /C.
        if (!found || *found) {
            return found;
        }
    }
    const pdf::Object* classes_entry = element.find("C");
    if (classes_entry == nullptr) {
        return false;
    }
    const auto classes = walk.object_resolver().resolve_optional(*classes_entry);
    if (!classes) {
        return std::unexpected(classes.error());
    }
    if (*classes == nullptr) {
        return false;
    }
    // The answer can be remembered by the /C value alone, since the class map it is looked up in
    // belongs to the document and is the same for each element.
    const auto source = object_memo::Source::reached(*classes_entry, **classes);
    return answer_once<object_memo::Derived::RoleInClasses>(walk, source, [&]() -> PdfResult<bool> {
        const auto map = class_map(walk);
        if (!map) {
            return std::unexpected(map.error());
        }
        if (!*map) {
            return false;
        }
        const auto listed = listed_values(**classes, walk.limits());
        if (!listed) {
            return std::unexpected(listed.error());
        }
        // /C may be one name or an array of them. A name the class map lacks, or an item that is
        // no name, is skipped, and the first class that supplies a role settles the answer. The
        // attributes of each class have their own remembered answer, so two /C values that share a
        // class do not search it twice unless work is being repeated on purpose.
        for (const pdf::Object& item : *listed) {
            const auto name_value = walk.object_resolver().resolve_optional(item);
            if (!name_value) {
                return std::unexpected(name_value.error());
            }
            const auto name = *name_value == nullptr ? std::nullopt : (*name_value)->as_name();
            const pdf::Object* attributes = name ? (*map)->find(*name) : nullptr;
            if (attributes == nullptr) {
                continue;
            }
            const auto found = attributes_contain_role(walk, *attributes);
            if (!found || *found) {
                return found;
            }
        }
        return false;
    });
}

// Exactly one kid, an object reference to a Widget annotation.
PdfResult<bool> has_one_interactive_child(StructureWalk& walk, const pdf::Dictionary& element)
{
    const std::size_t depth = walk.limits().max_reference_depth;
    const auto kids = walk.object_resolver().resolved_entry(element, "K");
    if (!kids) {
        return std::unexpected(kids.error());
    }
    if (*kids == nullptr) {
        return false;
    }
    // /K may hold its one kid directly or in an array of length one, and both count. An array is
    // measured before its kid is resolved, so [0 R], with R an object reference, is turned down
    // for its two values although one of them is a number.
    const pdf::Object* only = *kids;
    if (const auto array = (*kids)->as_array()) {
        if (array->size() != 1) {
            return false;
        }
        const auto kid = walk.object_resolver().resolve_optional(array->front());
        if (!kid) {
            return std::unexpected(kid.error());
        }
        only = *kid;
    }
    const auto reference = only == nullptr ? std::nullopt : only->as_dictionary();
    if (!reference) {
        return false;
    }
    const auto type = object_resolution::resolved_name(walk.document(), *reference, "Type", depth);
    if (!type) {
        return std::unexpected(type.error());
    }
    const pdf::Object* target = reference->find("Obj");
    // /Obj must be written as an indirect reference; an annotation dictionary placed directly in
    // the entry gives false.
    if (*type != "OBJR" || target == nullptr || !target->is_reference()) {
        return false;
    }
    const auto annotation = walk.object_resolver().resolve_optional(*target);
    if (!annotation) {
        return std::unexpected(annotation.error());
    }
    const auto dictionary = *annotation == nullptr ? std::nullopt : (*annotation)->as_dictionary();
    if (!dictionary) {
        return false;
    }
    const auto subtype = object_resolution::resolved_name(walk.document(), *dictionary, "Subtype", depth);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    return *subtype == "Widget";
}

PdfResult<bool> negated(const PdfResult<bool>& answer)
{
    // An error passes through unchanged. Without this step, a failed check would have to be read
    // as either yes or no; here it still reaches `add_if`, which returns it.
    if (!answer) {
        return answer;
    }
    return !*answer;
}

// The raw bytes of a string entry of at least one byte.
PdfResult<std::optional<std::string_view>> non_empty_text_attribute_bytes(StructureWalk& walk,
                                                                           const pdf::Dictionary& element,
                                                                           std::string_view key)
{
    const auto value = walk.object_resolver().resolved_entry(element, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    // An absent entry, a null, a value of another type and an empty string all give nothing. The
    // bytes are not decoded, so two identifiers count as equal only if their bytes are.
    const auto text = *value == nullptr ? std::nullopt : (*value)->as_string();
    if (!text || text->bytes.empty()) {
        return std::nullopt;
    }
    return text->bytes;
}

PdfResult<bool> has_text_attribute(StructureWalk& walk, const pdf::Dictionary& element, std::string_view key)
{
    const auto value = walk.object_resolver().resolved_entry(element, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value != nullptr && (*value)->as_string().has_value();
}

// A non-empty /Alt, or else an /ActualText string, even an empty one.
PdfResult<bool> has_alternative_text(StructureWalk& walk, const pdf::Dictionary& element)
{
    const auto alt = walk.object_resolver().has_non_empty_string_entry(element, "Alt");
    // A failure and a positive answer are both final. With /Alt () and /ActualText (), the empty
    // /Alt does not count, but the second look-up gives true.
    if (!alt || *alt) {
        return alt;
    }
    return has_text_attribute(walk, element, "ActualText");
}

// The rules of one structure element with a name that depend on the element alone, run at its
// first visit; each finding goes to one list of the summary and to the element's verdict, which
// later visits add again.
class OwnElementRules {
public:
    // `type_` is copied from the verdict at construction, so the standard type has to be stored
    // there before this object is made. The kids object is shared by all the groups of rules, so a
    // kid one rule resolved is not resolved again for the next.
    OwnElementRules(StructureWalk& walk, const pdf::Dictionary& element, std::optional<PdfObjectId> id,
                    ElementVerdict& verdict)
        : walk_(walk), element_(element), id_(id), type_(verdict.standard_type), verdict_(verdict), kids_(walk, element)
    {
    }

    PdfResult<void> apply()
    {
        // The order of the groups is the order in which findings enter the lists and the verdict,
        // and so the order in which later visits replay them. The first failure ends the run;
        // findings added before it stay in the summary.
        for (const auto rules : {&OwnElementRules::containment, &OwnElementRules::texts_and_notes,
                                 &OwnElementRules::lists_and_contents, &OwnElementRules::tables}) {
            if (auto applied = (this->*rules)(); !applied) {
                return applied;
            }
        }
        return {};
    }

private:
    bool is(std::string_view type) const { return type_ == type; }
    // `message` is a literal: the verdict keeps a view of it.
    void add(SummaryList list, std::string_view message) { keep(walk_, verdict_, id_, KeptFinding{list, message}); }
    void add_if(bool condition, SummaryList list, std::string_view message)
    {
        if (condition) {
            add(list, message);
        }
    }
    // Appends when a check that may fail holds.
    PdfResult<void> add_if(const PdfResult<bool>& condition, SummaryList list, std::string_view message)
    {
        if (!condition) {
            return std::unexpected(condition.error());
        }
        // `*condition` is a plain bool, so this calls the overload above and not itself. A
        // condition that could not be worked out returns an error and adds no finding.
        add_if(*condition, list, message);
        return {};
    }

    PdfResult<void> containment()
    {
        using S = StructureTreeSummary;
        add_if(!object_resolution::contains_key(element_, "P"), &S::structure_elements_missing_parent,
               "a structure element dictionary does not contain the /P parent entry");
        if (is("Form")) {
            // A role, whether from /A or /C, excuses the element from the test of its kids, so
            // that test runs only when the answer is a certain no.
            const auto role = has_role_attribute(walk_, element_);
            if (!role) {
                return std::unexpected(role.error());
            }
            if (!*role) {
                auto checked = add_if(negated(has_one_interactive_child(walk_, element_)),
                                      &S::form_elements_without_role_with_invalid_children,
                                      "a Form structure element without a /Role attribute does not have exactly one "
                                      "OBJR child identifying a Widget annotation");
                if (!checked) {
                    return checked;
                }
            }
        }
        if (is("TR")) {
            return add_if(kids_answer(KidQuestion::RowHasNonCell,
                                      [&] { return table_row_contains_invalid_child(kids_); }),
                          &S::tr_elements_with_invalid_children,
                          "a TR structure element contains a child other than TH or TD");
        }
        return {};
    }

    // The answer to a question about the kids, worked out once for the elements that share a /K
    // array; a single kid is asked again, at no cost that grows.
    template <typename Answer>
    PdfResult<bool> kids_answer(KidQuestion question, Answer&& answer)
    {
        // Asking for the array opens /K, so an element whose /K cannot be read fails here, before
        // its question is looked up.
        const auto kids = kids_.identity();
        if (!kids) {
            return std::unexpected(kids.error());
        }
        if (!*kids) {
            return answer();
        }
        // The remembered answer is tied to the array and the question, not to the element's type
        // or to the function in `answer`. Each question must therefore always come with the same
        // test and the same arguments: reusing one with another list of allowed types would return
        // whichever answer was stored first for a shared array.
        return answer_once<object_memo::Derived::KidAnswer>(walk_, **kids, answer, static_cast<std::uint32_t>(question));
    }
    PdfResult<bool> other_kid_than(KidQuestion question, std::initializer_list<std::string_view> allowed)
    {
        return kids_answer(question, [&] { return contains_child_other_than(kids_, allowed); });
    }
    PdfResult<bool> multiple_kids(KidQuestion question, std::string_view child)
    {
        return kids_answer(question, [&] { return contains_multiple_children(kids_, child); });
    }
    PdfResult<bool> caption_not_first()
    {
        return kids_answer(KidQuestion::CaptionNotFirst, [&] { return contains_caption_not_first(kids_); });
    }

    PdfResult<void> texts_and_notes()
    {
        using S = StructureTreeSummary;
        // Adds each H without looking for numbered headings. Whether any H1 to H6 occurs is known
        // only as the walk goes on, and is noted separately in `uses_hn`.
        add_if(is("H"), &S::h_heading_elements,
               "an H structure element is present together with H1-H6 structure elements");
        // This rule has no condition on the type, so it reads the kids of each element that
        // reaches it. Kids without an /S name do not count towards the two.
        if (auto checked = add_if(multiple_kids(KidQuestion::MultipleH, "H"),
                                  &S::structure_elements_with_multiple_h_children,
                                  "a structure element contains more than one H child");
            !checked) {
            return checked;
        }
        if (is("Figure")) {
            if (auto checked = add_if(negated(has_alternative_text(walk_, element_)),
                                      &S::figure_elements_missing_alternative_text,
                                      "a Figure structure element has neither a non-empty /Alt nor an /ActualText "
                                      "string");
                !checked) {
                return checked;
            }
        }
        if (is("Formula")) {
            if (auto checked = add_if(negated(has_alternative_text(walk_, element_)),
                                      &S::formula_elements_missing_alternative_text,
                                      "a Formula structure element has neither a non-empty /Alt nor an /ActualText "
                                      "string");
                !checked) {
                return checked;
            }
        }
        if (is("Note")) {
            return note_identifier();
        }
        return {};
    }

    // Whether a Note has an /ID; whether it shares it depends on the order of the walk, and is
    // judged on every visit (PathElementRules).
    PdfResult<void> note_identifier()
    {
        const auto id = non_empty_text_attribute_bytes(walk_, element_, "ID");
        if (!id) {
            return std::unexpected(id.error());
        }
        if (!*id) {
            add(&StructureTreeSummary::note_elements_missing_id,
                "a Note structure element does not contain a non-empty /ID string");
            return {};
        }
        // The flag and the stored identifier belong together: `PathElementRules::apply` tests the
        // flag and then reads the holding on the same visit and on later ones. A Note without an
        // identifier leaves the flag unset and so takes no part in the search for duplicates.
        verdict_.holds_note_id = true;
        walk_.note_holding(verdict_).id = **id;
        return {};
    }

    PdfResult<void> lists_and_contents()
    {
        using S = StructureTreeSummary;
        if (is("TOC")) {
            return add_if(caption_not_first(), &S::toc_elements_with_caption_not_first,
                          "a TOC structure element contains a Caption child after its first child");
        }
        if (is("L")) {
            // Both list rules read the same kids object. If the Caption rule stops at the second
            // kid, the next rule takes the two known types from the store and resolves only from
            // the third on.
            if (auto checked = add_if(caption_not_first(), &S::list_elements_with_caption_not_first,
                                      "an L structure element contains a Caption child after its first child");
                !checked) {
                return checked;
            }
            return add_if(other_kid_than(KidQuestion::ListHasNonListPart, {"L", "LI", "Caption"}),
                          &S::list_elements_with_invalid_children,
                          "an L structure element contains a child other than L, LI, or Caption");
        }
        if (is("LI")) {
            return add_if(other_kid_than(KidQuestion::ListItemHasNonItemPart, {"Lbl", "LBody"}),
                          &S::list_items_with_invalid_children,
                          "an LI structure element contains a child other than Lbl or LBody");
        }
        return {};
    }

    PdfResult<void> tables()
    {
        using S = StructureTreeSummary;
        if (is("Table")) {
            return table();
        }
        // The three table sections allow the same kids and so can share one question: if a THead
        // and a TBody name the same /K array, the answer found for the first also serves the
        // second, and only the list and the message differ.
        const std::initializer_list<std::string_view> rows_only = {"TR"};
        if (is("THead")) {
            return add_if(other_kid_than(KidQuestion::SectionHasNonRow, rows_only),
                          &S::thead_elements_with_invalid_children,
                          "a THead structure element contains a child other than TR");
        }
        if (is("TBody")) {
            return add_if(other_kid_than(KidQuestion::SectionHasNonRow, rows_only),
                          &S::tbody_elements_with_invalid_children,
                          "a TBody structure element contains a child other than TR");
        }
        if (is("TFoot")) {
            return add_if(other_kid_than(KidQuestion::SectionHasNonRow, rows_only),
                          &S::tfoot_elements_with_invalid_children,
                          "a TFoot structure element contains a child other than TR");
        }
        return {};
    }

    PdfResult<void> table()
    {
        using S = StructureTreeSummary;
        // One cache serves both the caption check and the layout of this table through `reader`,
        // and it is gone when the method returns.
        TableReadCache cache;
        const TableReader reader{walk_.document(), walk_.limits(), walk_.standard_types(), cache};
        TableLayouts& layouts = walk_.table_layouts();
        if (auto checked = add_if(other_kid_than(KidQuestion::TableHasNonTablePart,
                                                 {"TR", "THead", "TBody", "TFoot", "Caption"}),
                                  &S::table_elements_with_invalid_children,
                                  "a Table structure element contains a child other than TR, THead, TBody, TFoot, "
                                  "or Caption");
            !checked) {
            return checked;
        }
        if (auto checked = add_if(multiple_kids(KidQuestion::MultipleCaptions, "Caption"),
                                  &S::table_elements_with_multiple_captions,
                                  "a Table structure element contains more than one Caption child");
            !checked) {
            return checked;
        }
        if (auto checked = add_if(layouts.caption_not_first_or_last(reader, element_),
                                  &S::table_elements_with_caption_not_first_or_last,
                                  "a Table structure element contains a Caption child that is neither first nor last");
            !checked) {
            return checked;
        }
        const std::tuple<KidQuestion, std::string_view, SummaryList, std::string_view> multiples[] = {
            {KidQuestion::MultipleTHeads, "THead", &S::table_elements_with_multiple_theads,
             "a Table structure element contains more than one THead child"},
            {KidQuestion::MultipleTFoots, "TFoot", &S::table_elements_with_multiple_tfoots,
             "a Table structure element contains more than one TFoot child"},
        };
        for (const auto& [question, child, list, message] : multiples) {
            if (auto checked = add_if(multiple_kids(question, child), list, message); !checked) {
                return checked;
            }
        }
        const std::tuple<KidQuestion, std::string_view, SummaryList, std::string_view> without_body[] = {
            {KidQuestion::TFootWithoutTBody, "TFoot", &S::table_elements_with_tfoot_without_tbody,
             "a Table structure element contains a TFoot child but no TBody child"},
            {KidQuestion::THeadWithoutTBody, "THead", &S::table_elements_with_thead_without_tbody,
             "a Table structure element contains a THead child but no TBody child"},
        };
        for (const auto& [question, child, list, message] : without_body) {
            // The answer is worked out before `add_if` looks at it, so a failure in the kids still
            // comes out as an error. TBody is fixed in the lambda, which keeps each of the two
            // questions tied to one pair of types.
            const auto answer = kids_answer(question, [&, child = child] {
                return contains_child_without_other_child(kids_, child, "TBody");
            });
            if (auto checked = add_if(answer, list, message); !checked) {
                return checked;
            }
        }
        // The layout is asked for last, after the rules on direct kids, so a failure there leaves
        // the findings of those rules in the summary.
        const auto layout = layouts.layout(reader, element_);
        if (!layout) {
            return std::unexpected(layout.error());
        }
        add_if((*layout)->unequal_column_row_spans, &S::table_elements_with_unequal_column_row_spans,
               "a Table structure element has columns spanning different numbers of rows");
        add_if((*layout)->unequal_row_column_spans, &S::table_elements_with_unequal_row_column_spans,
               "a Table structure element has rows spanning different numbers of columns");
        // Cell findings name the cells, not the table.
        for (const RuleFailure& finding : (*layout)->intersections) {
            // The verdict keeps the address of a finding inside the layout, not a copy. The layout
            // must therefore stay in place and unchanged for as long as the verdict may be
            // replayed.
            keep(walk_, verdict_, id_,
                 KeptFinding{.list = &S::table_cells_with_intersections, .message = {}, .cell = &finding});
        }
        const std::pair<const FindingList*, SummaryList> header_findings[] = {
            {&(*layout)->headers.undetermined, &S::table_cells_with_undetermined_headers},
            {&(*layout)->headers.undefined, &S::table_cells_with_undefined_headers},
        };
        for (const auto& [findings, list] : header_findings) {
            // The whole list is kept as a single pointer, so a table with 500 such cells costs the
            // verdict one entry. Empty lists are left out, as replaying them would add nothing.
            if (!findings->empty()) {
                keep(walk_, verdict_, id_, KeptFinding{.list = list, .message = {}, .cell = nullptr, .cells = findings});
            }
        }
        return {};
    }

    StructureWalk& walk_;
    const pdf::Dictionary& element_;
    std::optional<PdfObjectId> id_;
    std::optional<std::string_view> type_;
    ElementVerdict& verdict_;
    StructureKids kids_;
};

// The rules of one structure element with a name that depend on its path or on the order of the
// walk, run on every visit at a cost that does not grow with what the element holds.
class PathElementRules {
public:
    PathElementRules(StructureWalk& walk, std::optional<PdfObjectId> id, std::string_view name,
                     const ElementVerdict& verdict, std::optional<std::string_view> parent)
        : walk_(walk), summary_(walk.summary()), id_(id), name_(name), type_(verdict.standard_type),
          verdict_(verdict), parent_(parent)
    {
    }

    void apply()
    {
        // Containment and headings are judged for each named element; the note step relies on the
        // flag and identifier that the element's own rules stored earlier.
        containment();
        headings_and_contents();
        if (verdict_.holds_note_id) {
            note_holder(walk_.note_holding(verdict_));
        }
    }

private:
    bool is(std::string_view type) const { return type_ == type; }
    void add_if(bool condition, SummaryList list, std::string_view message)
    {
        if (condition) {
            (summary_.*list).push(RuleFailure{id_, std::string(message)});
        }
    }
    // A part contained in something other than the parents it belongs in.
    void add_unless_parent(std::string_view type, std::initializer_list<std::string_view> parents, SummaryList list,
                           std::string_view message)
    {
        // A missing parent type counts as a wrong parent, because `one_of` is false for it. An LI
        // directly under an element whose name has no standard type is listed, just like an LI
        // under a P.
        add_if(is(type) && !one_of(parent_, parents), list, message);
    }

    void containment()
    {
        using S = StructureTreeSummary;
        // Compares the name as written in /S, while the checks below it compare the standard type
        // the name leads to.
        add_if(name_ == "TOCI" && parent_ != "TOC", &S::toci_elements_not_contained_in_toc,
               "a TOCI structure element is not contained in a TOC structure element");
        add_unless_parent("TR", {"Table", "THead", "TBody", "TFoot"}, &S::tr_elements_not_contained_in_table_section,
                          "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure "
                          "element");
        add_unless_parent("LI", {"L"}, &S::li_elements_not_contained_in_list,
                          "an LI structure element is not contained in an L structure element");
        add_unless_parent("LBody", {"LI"}, &S::lbody_elements_not_contained_in_li,
                          "an LBody structure element is not contained in an LI structure element");
        add_unless_parent("THead", {"Table"}, &S::thead_elements_not_contained_in_table,
                          "a THead structure element is not contained in a Table structure element");
        add_unless_parent("TBody", {"Table"}, &S::tbody_elements_not_contained_in_table,
                          "a TBody structure element is not contained in a Table structure element");
        add_unless_parent("TFoot", {"Table"}, &S::tfoot_elements_not_contained_in_table,
                          "a TFoot structure element is not contained in a Table structure element");
        add_unless_parent("TH", {"TR"}, &S::th_elements_not_contained_in_tr,
                          "a TH structure element is not contained in a TR structure element");
        add_unless_parent("TD", {"TR"}, &S::td_elements_not_contained_in_tr,
                          "a TD structure element is not contained in a TR structure element");
    }

    void headings_and_contents()
    {
        using S = StructureTreeSummary;
        if (const auto level = heading_level(type_)) {
            const auto previous = summary_.last_heading_level;
            // Going deeper is allowed one level at a time, going back up by any number, and the
            // first heading met must be H1. After H2, an H3 passes (3 <= 3), an H4 does not (4 >
            // 3), and an H1 passes.
            const bool in_order = previous ? *level <= *previous + 1 : *level == 1;
            if (!in_order) {
                summary_.heading_elements_with_invalid_nesting.push(
                    RuleFailure{id_, fmt::format("heading level H{} skips an intervening heading level", *level)});
            }
            // The level is stored even when it was just reported, so one gap gives one finding: in
            // H1, H4, H5 the H4 is listed, and the H5 is then measured against 4 and passes.
            summary_.last_heading_level = *level;
            summary_.uses_hn = true;
        }
        // The rule about the kids of a TOC is applied from the kid's side: the finding names the
        // kid and is made once for each wrong one. A kid without a standard type is wrong too.
        add_if(parent_ == "TOC" && !one_of(type_, {"TOC", "TOCI", "Caption"}), &S::toc_elements_with_invalid_children,
               "a TOC structure element contains a child other than TOC, TOCI, or Caption");
    }

    // The first holder of a shared /ID is reported once, every later holder once each, and an
    // element met again holds its /ID again.
    void note_holder(NoteHolding& holding)
    {
        constexpr std::string_view shared = "a Note structure element has an ID shared with another Note";
        // An empty owner means this element has not yet registered its identifier. For Notes A, B
        // and C with one /ID, A registers first and returns without a finding; B finds the owner
        // unshared, so A and then B are listed; C finds it shared already and adds only itself.
        if (!holding.owner) {
            const auto [owner, first] = walk_.note_id_owner(holding.id, id_);
            // The owner is stored for the element's later visits, which then skip the registration
            // and go straight to the reports. It has to remain valid while other identifiers are
            // added to the walk.
            holding.owner = owner;
            if (first) {
                return;
            }
        }
        NoteIdOwner& owner = (*holding.owner)->second;
        if (!owner.shared) {
            owner.shared = true;
            summary_.note_elements_with_duplicate_id.push(RuleFailure{owner.first, std::string(shared)});
        }
        summary_.note_elements_with_duplicate_id.push(RuleFailure{id_, std::string(shared)});
    }

    StructureWalk& walk_;
    StructureTreeSummary& summary_;
    std::optional<PdfObjectId> id_;
    std::string_view name_;
    std::optional<std::string_view> type_;
    const ElementVerdict& verdict_;
    std::optional<std::string_view> parent_;
};

// The element's /Lang under the grammars the demand asks for; every dictionary kid is tested,
// named or not. Each /Lang string is decoded once however many elements name it.
void inspect_element_language(StructureWalk& walk, const pdf::Dictionary& element,
                              std::optional<PdfObjectId> element_id, ElementVerdict& verdict)
{
    const bool pdfa = walk.demand().contains(FeatureDemand::pdfa_element_languages);
    const bool pdfua = walk.demand().contains(FeatureDemand::pdfua_element_languages);
    // With neither kind of check asked for, /Lang is not even read.
    if (!pdfa && !pdfua) {
        return;
    }
    const auto written = language::written_lang_string(walk.document(), walk.limits(), element);
    if (!written) {
        return;
    }
    const StructureWalk::LanguageVerdict& valid = walk.language_verdict(*written);
    const std::tuple<bool, bool, SummaryList> grammars[] = {
        {pdfa, valid.rfc1766, &StructureTreeSummary::language_failures},
        {pdfa, valid.pdfa23, &StructureTreeSummary::language_failures_pdfa23},
        {pdfua, valid.pdfua1, &StructureTreeSummary::language_failures_pdfua1},
    };
    for (const auto& [asked, passes, list] : grammars) {
        if (asked && !passes) {
            // The message is kept as a view, so the text the walk returns must outlive the
            // verdict. One /Lang can fail several grammars, and each failure goes to its own list.
            keep(walk, verdict, element_id, KeptFinding{list, walk.invalid_language_message()});
        }
    }
}

// The /S name of a dictionary among the kids; without one it is no structure element.
std::optional<std::string_view> element_name(const pdf::Dictionary& element)
{
    const pdf::Object* type = element.find("S");
    return type == nullptr ? std::nullopt : type->as_name();
}

// Everything the walk asks of an element that depends on the element alone: its /Lang, its /S
// name, and the element rules' own checks.
PdfResult<void> judge_element(StructureWalk& walk, const pdf::Dictionary& element,
                              std::optional<PdfObjectId> element_id, ElementVerdict& verdict)
{
    ++walk.counts().structure_elements_judged;
    // The language comes before the name is looked at, because a dictionary without /S is still
    // tested for it.
    inspect_element_language(walk, element, element_id, verdict);
    const auto name = element_name(element);
    if (!name) {
        // A dictionary without a name is finished at this point. Marking it judged lets later
        // visits replay its language findings instead of testing again.
        verdict.judged = true;
        return {};
    }
    StructureTreeSummary& summary = walk.summary();
    if (!summary.structure_types.contains(*name)) {
        summary.structure_types.emplace(*name);
    }
    if (walk.demand().contains(FeatureDemand::unicode_structure_types) && !utf8::is_valid(*name)) {
        keep(walk, verdict, element_id,
             KeptFinding{&StructureTreeSummary::invalid_unicode_structure_types,
                         "a structure element /S name is not valid UTF-8"});
    }
    if (walk.demand().contains(FeatureDemand::element_rules)) {
        // The type must be in the verdict before the rules object is built, as that copies it.
        // Later visits read it from there for the path rules, without following the role map
        // again.
        verdict.standard_type = walk.standard_type(*name);
        if (auto applied = OwnElementRules(walk, element, element_id, verdict).apply(); !applied) {
            return applied;
        }
    }
    // Set only after every check has succeeded; the error return above leaves the verdict
    // unjudged, with whatever findings it had gathered so far.
    verdict.judged = true;
    return {};
}

}  // namespace

std::optional<std::uint8_t> heading_level(std::optional<std::string_view> standard_type)
{
    // The length is tested before either character is read, which also turns away the plain "H".
    // "H3" gives '3' - '0' = 3, while "H0" and "H7" fall outside the range and give nothing.
    if (!standard_type || standard_type->size() != 2 || (*standard_type)[0] != 'H') {
        return std::nullopt;
    }
    const char digit = (*standard_type)[1];
    if (digit < '1' || digit > '6') {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(digit - '0');
}

PdfResult<void> inspect_structure_element(StructureWalk& walk, const pdf::Dictionary& element,
                                          std::optional<PdfObjectId> element_id,
                                          const StructureTraversalContext& context)
{
    // Counts visits, whereas `judge_element` counts first-time work: an element reached three
    // times adds three here and, if it was judged without error, one there.
    ++walk.counts().structure_element_visits;
    ElementVerdict& verdict = walk.verdict(element, element_id);
    if (!verdict.judged) {
        if (auto judged = judge_element(walk, element, element_id, verdict); !judged) {
            return judged;
        }
    } else {
        // The findings are added again under the id of this visit. The branch must stay an
        // alternative to judging, since `keep` has already listed them on the first visit.
        list(walk.summary(), verdict.findings, element_id);
    }
    const auto name = element_name(element);
    // Without an /S name the path rules do not run and the children are not looked into from here.
    if (!name) {
        return {};
    }
    if (walk.demand().contains(FeatureDemand::element_rules)) {
        PathElementRules(walk, element_id, *name, verdict, context.parent_standard_type).apply();
    }
    // The children come after the element's own rules, so a heading sets the last level before
    // anything below it is compared. The verdict goes along with the element's context.
    return inspect_structure_children(walk, element, element_id, context, verdict);
}

}  // namespace tessik::document_features
