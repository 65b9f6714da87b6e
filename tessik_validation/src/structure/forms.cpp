#include <tessik/structure/forms.hpp>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/pdf/document.hpp>

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace tessik::forms {

namespace {

// One field still to be visited. Its context is built only when it is taken off the stack, from
// the context of its parent (shared by all its siblings) and its position in the parent's /Kids,
// so a wide field costs one string, not one per kid.
struct PendingField {
    const pdf::Object* value = nullptr;
    std::shared_ptr<const std::string> parent_context;
    std::optional<std::size_t> position;  // absent for the field the walk starts at
    std::size_t depth = 0;
    bool top_level = false;

    std::string context() const
    {
        return position ? fmt::format("{} child {}", *parent_context, *position) : *parent_context;
    }
};

}  // namespace

PdfResult<void> visit_form_field(const pdf::Document& document, const pdf::Object& value, std::string context,
                                 std::size_t depth, bool top_level, const limits::SafetyLimits& limits,
                                 std::set<PdfObjectId>& seen_fields, const FieldVisit& visit)
{
    std::vector<PendingField> pending;
    pending.push_back(PendingField{.value = &value,
                                   .parent_context = std::make_shared<const std::string>(std::move(context)),
                                   .position = std::nullopt,
                                   .depth = depth,
                                   .top_level = top_level});
    while (!pending.empty()) {
        const PendingField field = std::move(pending.back());
        pending.pop_back();
        if (field.depth > limits.max_reference_depth) {
            return std::unexpected(PdfError(error::ReferenceDepth{limits.max_reference_depth}));
        }
        const auto reference = field.value->as_reference();
        const auto resolved = object_resolution::resolve_optional(document, *field.value, limits.max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto dictionary =
            *resolved != nullptr ? object_resolution::dictionary_based(**resolved) : std::nullopt;
        if (!dictionary) {
            continue;
        }
        // Below the top level a kid without /T is a widget of its parent field, not a field.
        if (!field.top_level && !object_resolution::contains_key(*dictionary, "T")) {
            continue;
        }
        std::optional<PdfObjectId> object_id;
        if (reference) {
            object_id = object_resolution::object_id_of(*reference);
            if (!seen_fields.insert(*object_id).second) {
                continue;
            }
        }
        auto field_context = std::make_shared<const std::string>(field.context());
        if (auto visited = visit(*dictionary, object_id, *field_context, field.depth); !visited) {
            return visited;
        }
        const auto kids = object_resolution::resolved_entry(document, *dictionary, "Kids", limits.max_reference_depth);
        if (!kids) {
            return std::unexpected(kids.error());
        }
        const auto array = *kids != nullptr ? (*kids)->as_array() : std::nullopt;
        if (!array) {
            continue;
        }
        // Pushed last to first, so the first kid's subtree is walked before the second kid.
        for (std::size_t position = array->size(); position-- > 0;) {
            pending.push_back(PendingField{.value = &(*array)[position],
                                           .parent_context = field_context,
                                           .position = position,
                                           .depth = field.depth + 1,
                                           .top_level = false});
        }
    }
    return {};
}

PdfResult<void> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& acro_form,
                                    const limits::SafetyLimits& limits, const FieldVisit& visit)
{
    const auto fields = object_resolution::resolved_entry(document, acro_form, "Fields", limits.max_reference_depth);
    if (!fields) {
        return std::unexpected(fields.error());
    }
    const auto array = *fields != nullptr ? (*fields)->as_array() : std::nullopt;
    if (!array) {
        return {};
    }
    std::set<PdfObjectId> seen_fields;
    for (std::size_t position = 0; position < array->size(); ++position) {
        auto visited = visit_form_field(document, (*array)[position], fmt::format("AcroForm field {}", position), 0,
                                        true, limits, seen_fields, visit);
        if (!visited) {
            return visited;
        }
    }
    return {};
}

// The inspection itself is not written yet: it returns its empty summary, exactly what it
// returns for a document with nothing to inspect.
PdfResult<FormSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                               const limits::SafetyLimits&, model::InspectionNeed)
{
    return FormSummary{};
}

}  // namespace tessik::forms
