// The content walk: pages, annotation appearances, and the forms, images and patterns that
// content reaches, under the cycle guard and the form-invocation limit.

#include <tessik/content/content_executor.hpp>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/utf8.hpp>
#include <tessik/report_text.hpp>

#include "content_replayer.hpp"
#include "content_stream_run.hpp"
#include "content_walk_guards.hpp"

#include <fmt/format.h>

namespace tessik::content_support {

// Walks one page in a fixed order: page bookkeeping, inherited resources, the page's group, its
// contents, then its annotations. An error at any step ends the page there, and what was recorded
// until then stays in the summary.
PdfResult<void> ContentExecutor::execute_page(std::uint32_t page_number, std::optional<PdfObjectId> page_id,
                                              const pdf::Dictionary& page)
{
    if (auto counted = count_text_read_again(); !counted) {
        return counted;
    }
    // Has to be set before anything is recorded, because pages_with_transparency takes its page
    // number from this member. The replayer must be told of the page too, since it answers whether
    // an image is walked for the first time on this page.
    current_page_ = page_number;
    current_page_object_id_ = page_id;
    replayer_->start_page(page_number, page_id);
    const auto page_resources = inherited_page_resources(document_, work_, page, page_id);
    if (!page_resources) {
        return std::unexpected(page_resources.error());
    }
    const bool inherited = !object_resolution::contains_key(page, "Resources");
    if (object_resolution::contains_key(page, "AA")) {
        summary_.has_page_or_annotation_actions = true;
    }
    const std::string page_context = write_context(work_, "page {}", page_number);
    // The page's resources fill both roles here, as there is no narrower set to look in first. The
    // returned position is not kept, because a page's group is not painted again within a stream.
    if (auto group = record_group_color_space(page, *page_resources, *page_resources, page_context); !group) {
        return std::unexpected(group.error());
    }
    if (const pdf::Object* contents = page.find("Contents")) {
        // Page content is where PDF/UA inspection is switched on. Forms hand the setting down,
        // while patterns, glyph procedures and annotation appearances switch it off in the
        // contexts they build.
        const ResourceContext context{*page_resources, *page_resources, inherited, true, false, true};
        if (auto done = execute_page_contents(*contents, context, page_context); !done) {
            return done;
        }
    }
    // Reached without /Contents as well, so a page that has nothing but annotations is still
    // walked.
    return execute_annotation_appearances(page, *page_resources, page_context);
}

// Runs the page's content at depth 0 with a new marked-content stack and a default graphics state,
// directly or through the replayer.
PdfResult<void> ContentExecutor::execute_page_contents(const pdf::Object& contents, const ResourceContext& context,
                                                       std::string_view page_context)
{
    MarkedContentStack marked_content;
    const GraphicsState initial_state;
    // Every listing of the page starts alike: the same page, resources and initial state; only
    // its page number differs, which the records name through the context text. The /Contents
    // value, one per page dictionary, names the page in the entry.
    const ExecutionEntry entry{&contents, ReplayedKind::PageContents, context, initial_state, {}, marked_content, 0,
                               inside_pattern_or_glyph(), !image_path_.empty()};
    // Copies the state out of the entry, which stays as it was, and gives the run its own stack of
    // saved states. The same callback serves the direct and the replayed route.
    const auto execute = [&](const ExecutionEntry& page, std::string_view context_text) -> PdfResult<void> {
        GraphicsState state = page.state;
        std::vector<GraphicsState> saved_states;
        return execute_contents(contents, page.context, ExecutionFrame{state, saved_states, page.marked_content},
                                context_text, page.depth);
    };
    // Contents that are listed once have no later listing to serve, so they run without the
    // replayer.
    if (!cache_.page_listed_repeatedly(contents)) {
        return execute(entry, page_context);
    }
    return replayer_->run(entry, page_context, execute);
}

// Walks the appearances of the page's annotations. An /Annots entry that is missing, null, empty
// or no array succeeds and leaves has_annotations as it was.
PdfResult<void> ContentExecutor::execute_annotation_appearances(const pdf::Dictionary& page,
                                                                const std::optional<pdf::Dictionary>& page_resources,
                                                                std::string_view page_context)
{
    const pdf::Object* annotations = page.find("Annots");
    if (annotations == nullptr) {
        return {};
    }
    const auto resolved = resolve(*annotations);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto elements = *resolved == nullptr ? std::nullopt : (*resolved)->as_array();
    if (!elements || elements->empty()) {
        return {};
    }
    // Set before an element is looked at, so an array whose elements turn out not to be
    // dictionaries still counts as having annotations.
    summary_.has_annotations = true;
    // Listed again, an annotation adds only its painted appearances, which the page names: what
    // else it adds is a flag that stays set.
    const auto paint = [&](std::string_view page_context) -> PdfResult<void> {
        // The bool handed back tells annotation_listings_ whether the annotation at this position
        // painted an appearance.
        return annotation_listings_.for_each_position(*elements, [&](std::size_t position) -> PdfResult<bool> {
            return execute_annotation((*elements)[position], position, page_resources, page_context);
        });
    };
    // The first listing is painted directly. A later one goes through the replayer if
    // annotation_listings_ says that it can serve the listings still to come, and is painted
    // directly otherwise.
    if (!annotation_listings_.listed_before(*elements) || !annotation_listings_.serves_later_listings()) {
        return paint(page_context);
    }
    // Every later listing of the array paints the same appearances from the same initial state;
    // only its page number differs, which the records name through the context text. A non-empty
    // array's elements are its own, so their address names the array in the key.
    MarkedContentStack marked_content;
    const ResourceContext context{page_resources, page_resources, false, false, false};
    const GraphicsState initial_state;
    const ExecutionEntry entry{elements->data(), ReplayedKind::PageAppearances, context, initial_state, {}, marked_content,
                               0, inside_pattern_or_glyph(), !image_path_.empty()};
    // Each appearance starts from its own initial state and marked-content stack.
    return replayer_->run(entry, page_context,
                          [&](const ExecutionEntry&, std::string_view context_text) { return paint(context_text); });
}

// Records the flags an annotation raises and runs its appearances. The result is true when at
// least one appearance stream was executed without error, and false for an annotation that only
// raised flags.
PdfResult<bool> ContentExecutor::execute_annotation(const pdf::Object& element, std::size_t position,
                                                    const std::optional<pdf::Dictionary>& page_resources,
                                                    std::string_view page_context)
{
    const auto resolved = resolve(element);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto annotation = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    if (!annotation) {
        return false;
    }
    const auto subtype = object_resolution::resolved_name(document_, *annotation, "Subtype", limits_.max_reference_depth);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (*subtype == "Widget") {
        summary_.has_widget_annotations = true;
    }
    // The presence of the key is enough; the action itself is not read.
    if (object_resolution::contains_key(*annotation, "A") || object_resolution::contains_key(*annotation, "AA")) {
        summary_.has_page_or_annotation_actions = true;
    }
    // Comes after the flags, so an annotation without an appearance has still reported its subtype
    // and its actions.
    const pdf::Object* appearance = annotation->find("AP");
    if (appearance == nullptr) {
        return false;
    }
    const auto appearances = resolve(*appearance);
    if (!appearances) {
        return std::unexpected(appearances.error());
    }
    const auto entries = *appearances == nullptr ? std::nullopt : (*appearances)->as_dictionary();
    if (!entries) {
        return false;
    }
    bool painted = false;
    // All three appearances are followed, not just the normal one, because a viewer may show any
    // of them. For the first annotation of page 3, the normal one gets the context text "page
    // 3/annotation 0/appearance /N".
    for (const std::string_view key : {"N", "R", "D"}) {
        if (const pdf::Object* entry = entries->find(key)) {
            const std::string context_text =
                write_context(work_, "{}/annotation {}/appearance /{}", page_context, position, key);
            const auto done = execute_appearance_entry(*entry, page_resources, context_text, 0);
            if (!done) {
                return std::unexpected(done.error());
            }
            // Each entry has already run when the results are joined, so an earlier true does not
            // keep a later appearance from being walked.
            painted = painted || *done;
        }
    }
    return painted;
}

// Handles an appearance that is a stream, or a dictionary that maps state names to streams. Depth
// 0 is the entry itself and depth 1 the value of a state. A dictionary found at depth 1 is not
// opened, which ends the recursion after one level.
PdfResult<bool> ContentExecutor::execute_appearance_entry(const pdf::Object& entry,
                                                          const std::optional<pdf::Dictionary>& page_resources,
                                                          std::string_view context_text, std::size_t depth)
{
    if (auto checked = check_depth(depth); !checked) {
        return std::unexpected(checked.error());
    }
    const auto resolved = resolve(entry);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return false;
    }
    if ((*resolved)->as_stream()) {
        const ResourceContext context{page_resources, page_resources, false, false, false};
        MarkedContentStack marked_content;
        // Passes on the entry and not the resolved stream, so that a reference keeps its identity
        // for the cycle guard and the form counts. A stream directly under /N runs at depth 1, one
        // under a state name at depth 2.
        if (auto done = execute_xobject(entry, XObjectUseKind::Appearance, context, GraphicsState{}, marked_content,
                                        context_text, depth + 1);
            !done) {
            return std::unexpected(done.error());
        }
        return true;
    }
    const auto states = (*resolved)->as_dictionary();
    if (!states || depth != 0) {
        return false;
    }
    bool painted = false;
    // Every state is walked, whichever one the annotation selects at present, so content behind an
    // unselected state is inspected too. With the two states /On and /Off, both streams run.
    for (const pdf::DictionaryEntry& state : states->entries()) {
        const std::string state_context = write_context(work_, "{}/{}", context_text, report_text::name_excerpt(state.key));
        const auto done = execute_appearance_entry(state.value, page_resources, state_context, 1);
        if (!done) {
            return std::unexpected(done.error());
        }
        painted = painted || *done;
    }
    return painted;
}

// Records one use of an XObject and sends it on to the form or image walk. A caller that may paint
// the same object again from one stream passes first_use, which is filled on the first paint and
// shortens the later ones; otherwise it is null.
PdfResult<void> ContentExecutor::execute_xobject(const pdf::Object& object, XObjectUseKind kind,
                                                 const ResourceContext& context, const GraphicsState& state,
                                                 MarkedContentStack& marked_content, std::string_view context_text,
                                                 std::size_t depth, FirstUse* first_use)
{
    if (auto checked = check_depth(depth); !checked) {
        return checked;
    }
    // The stored form is the sign that a first paint got as far as running. By then its xobject
    // pointer was set as well, so it can be used here without a test. The lookup, resolving and
    // subtype steps below are skipped.
    if (first_use != nullptr && first_use->form) {
        first_use->xobject->record(kind);
        return paint_form_again(object, *first_use, context, state, marked_content, context_text, depth);
    }
    const ResourceKey key = resource_key(object, summary_.store->places());
    const auto resolved = resolve(object);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    // A null object leaves no entry in the summary.
    if (*resolved == nullptr) {
        return {};
    }
    // An object met before keeps its existing entry and gains another occurrence. This happens
    // before the type is examined, so an object that is neither form nor image is recorded
    // although it is not walked.
    auto [use, inserted] = summary_.xobjects.try_emplace(key, XObjectUse{key, **resolved});
    use->second.record(kind);
    const auto dictionary = object_resolution::dictionary_based(**resolved);
    if (!dictionary) {
        return {};
    }
    const bool is_stream = (*resolved)->as_stream().has_value();
    const auto subtype = object_resolution::resolved_name(document_, *dictionary, "Subtype", limits_.max_reference_depth);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    // An appearance stream runs as a form whatever its /Subtype says, or without one. A /Form that
    // is no stream also goes this way: execute_form reads its group and then stops.
    if ((kind == XObjectUseKind::Appearance && is_stream) || *subtype == "Form") {
        if (first_use != nullptr) {
            // Points into the summary, so entries of xobjects must neither move nor be erased
            // while a first use is held.
            first_use->xobject = &use->second;
        }
        return execute_form(object, *dictionary, is_stream, context, state, marked_content, context_text, depth,
                            first_use);
    }
    if (*subtype == "Image") {
        if (first_use != nullptr) {
            first_use->xobject = &use->second;
        }
        return execute_image(object, *dictionary, kind, context, state, marked_content, context_text, depth,
                             first_use);
    }
    return {};
}

// Records what an image adds by itself, then follows its masks and alternates through
// execute_xobject. The image stays on image_path_ meanwhile, so a loop back to it is reported as a
// depth error, unlike a form or pattern loop, which ends quietly.
PdfResult<void> ContentExecutor::execute_image(const pdf::Object& object, const pdf::Dictionary& image,
                                               XObjectUseKind kind, const ResourceContext& context,
                                               const GraphicsState& state, MarkedContentStack& marked_content,
                                               std::string_view context_text, std::size_t depth, FirstUse* first_use)
{
    const std::optional<PdfObjectId> identity = identity_of(object);
    // An image met again while its own masks or alternates are followed is a cycle.
    if (identity && image_path_.contains(*identity)) {
        return std::unexpected(depth_error());
    }
    // Masks and alternates are reached by way of an image, not painted by an operator, so untagged
    // content is looked for on painted images alone.
    if (kind == XObjectUseKind::Painted && context.inspect_pdfua_content) {
        record_untagged_content(identity, marked_content, context_text, "image XObject");
    }
    const auto soft_mask =
        object_resolution::has_non_null_entry(document_, image, "SMask", limits_.max_reference_depth);
    if (!soft_mask) {
        return std::unexpected(soft_mask.error());
    }
    // Marked for the current page before the once-per-page rule below, from the presence of the
    // entry and not from the mask's content.
    if (*soft_mask) {
        summary_.pages_with_transparency.insert(current_page_);
    }
    // An image used as a mask records no colour space of its own.
    if (kind == XObjectUseKind::Painted || kind == XObjectUseKind::Alternate) {
        const auto image_mask =
            object_resolution::resolved_bool(document_, image, "ImageMask", limits_.max_reference_depth);
        if (!image_mask) {
            return std::unexpected(image_mask.error());
        }
        const pdf::Object* color_space = image.find("ColorSpace");
        // A missing /ImageMask yields an empty optional, which differs from true, so the colour
        // space is recorded just as for an explicit false. A stencil mask is painted in the
        // current colour, so a /ColorSpace on it is passed over.
        if (*image_mask != true && color_space != nullptr) {
            InheritedNames discarded;
            const auto selection = record_color_space(*color_space, context.resources, context.page_resources,
                                                      context.resources_are_inherited, context_text, &discarded);
            if (!selection) {
                return std::unexpected(selection.error());
            }
            if (first_use != nullptr) {
                // Keeps the place of the recorded selection, so that a later paint can add it
                // again without resolving the colour space.
                first_use->color_space = selection->position;
            }
        }
    }
    // Painted again on this page, an image reached through a reference adds these counts and
    // walks nothing: its masks are walked once per page, and it has no alternates to follow.
    if (first_use != nullptr) {
        // Without an identity the masks are walked on every paint, so such an image cannot take
        // the short route.
        first_use->repeatable = identity && image.find("Alternates") == nullptr;
    }
    // Has to follow the cycle test, or the image would count as its own ancestor. While it lasts,
    // image_path_ is not empty, a fact that the execution entries made below this point carry.
    const PathEntry on_path(image_path_, identity);
    // Masks and alternates are followed once per image and page: an image painted again adds an
    // occurrence only.
    const bool first_reach = !identity || replayer_->first_walk_of_image({*identity, ImagePart::Masks});
    if (first_reach) {
        for (const auto& [entry_key, mask_kind] :
             {std::pair{std::string_view("Mask"), XObjectUseKind::ExplicitMask},
              std::pair{std::string_view("SMask"), XObjectUseKind::SoftMask}}) {
            if (const pdf::Object* mask = image.find(entry_key)) {
                const std::string mask_context = write_context(work_, "{}/{}", context_text, entry_key);
                // The mask goes back through execute_xobject one level deeper, so a chain of
                // direct masks, which has no identities to compare, still ends at the depth check.
                if (auto done = execute_xobject(*mask, mask_kind, context, state, marked_content, mask_context, depth + 1);
                    !done) {
                    return done;
                }
            }
        }
    }
    // Alternates of an alternate mean nothing and are not followed.
    const pdf::Object* alternates = kind == XObjectUseKind::Alternate ? nullptr : image.find("Alternates");
    // The order of the tests matters. An image first reached as an alternate stops at the null
    // pointer and does not use up its first walk of alternates, so they are still followed if the
    // page paints it later. Masks and alternates are tracked as separate parts for the same
    // reason.
    if (alternates == nullptr || (identity && !replayer_->first_walk_of_image({*identity, ImagePart::Alternates}))) {
        return {};
    }
    const auto resolved = resolve(*alternates);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto elements = *resolved == nullptr ? std::nullopt : (*resolved)->as_array();
    if (!elements) {
        return {};
    }
    for (std::size_t position = 0; position < elements->size(); ++position) {
        const auto alternate = resolve((*elements)[position]);
        if (!alternate) {
            return std::unexpected(alternate.error());
        }
        const auto entry = *alternate == nullptr ? std::nullopt : (*alternate)->as_dictionary();
        const pdf::Object* alternate_image = entry ? entry->find("Image") : nullptr;
        // An element that is no dictionary or names no /Image is passed over. The positions still
        // count it: if element 0 is skipped, the next context text ends in "/Alternate 1".
        if (alternate_image == nullptr) {
            continue;
        }
        ++work_.counts().image_alternates_followed;
        const std::string alternate_context = fmt::format("{}/Alternate {}", context_text, position);
        // As an alternate, the image has its colour space recorded and its masks followed, but its
        // own /Alternates is ignored.
        if (auto done = execute_xobject(*alternate_image, XObjectUseKind::Alternate, context, state, marked_content,
                                        alternate_context, depth + 1);
            !done) {
            return done;
        }
    }
    return {};
}

// First paint of a form: counts the reference, guards against cycles, reads resources and group,
// then runs the stream. What it reads is gathered in a FormPaint, so that paint_form_again can do
// without the reading. Keep the two in step when either changes.
PdfResult<void> ContentExecutor::execute_form(const pdf::Object& object, const pdf::Dictionary& form,
                                              bool is_stream, const ResourceContext& context,
                                              const GraphicsState& state, MarkedContentStack& marked_content,
                                              std::string_view context_text, std::size_t depth, FirstUse* first_use)
{
    FormPaint paint;
    paint.identity = identity_of(object);
    if (paint.identity) {
        // Creates the entry on the first reference. The pointer goes onto form_stack_ while nested
        // forms add entries of their own, so entries of form_xobjects have to keep their
        // addresses. The count stops at its maximum and does not wrap.
        paint.use = &summary_.form_xobjects[*paint.identity];
        paint.use->references = saturating_add(paint.use->references, 1);
    }
    const auto group = transparency_group_present(form);
    if (!group) {
        return std::unexpected(group.error());
    }
    paint.transparent = *group;
    // Counted ahead of the cycle test, like the reference above, so a form that paints itself adds
    // both although it does not run again.
    if (paint.transparent) {
        summary_.pages_with_transparency.insert(current_page_);
    }
    if (paint.identity && replayer_->on_active_path(*paint.identity)) {
        return {};  // a form that paints itself runs once per entry into it
    }
    // Held until this method returns, so that it covers the group as well as the run. A form
    // without an identity is not recognised on the path.
    const PathEntry active = replayer_->enter_path(paint.identity);
    // A form without /Resources leaves this empty; run_form passes the page's resources beside it
    // in the form's context.
    if (const pdf::Object* resources = form.find("Resources")) {
        const auto resolved = resolve(*resources);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        paint.resources = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    }
    // Painted again from the same stream, the form records its group's colour space again where
    // its first paint there recorded it.
    if (first_use != nullptr && first_use->group_color_space) {
        summary_.selected_color_spaces.add_again(*first_use->group_color_space);
    } else {
        const auto recorded = record_group_color_space(form, paint.resources, context.page_resources, context_text);
        if (!recorded) {
            return std::unexpected(recorded.error());
        }
        if (first_use != nullptr) {
            // Empty when the group names no colour space. Nothing is added again in that case.
            first_use->group_color_space = *recorded;
        }
    }
    // The group of a form that is no stream has been recorded by now, but there is nothing to run.
    // No FormPaint is stored, so another paint comes through this method again and may still reuse
    // the group's position.
    if (!is_stream) {
        return {};
    }
    const auto resolved = resolve(object);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    // A pointer to the resolved object, not a copy, so the object must outlive any first use that
    // stores this paint.
    paint.stream = *resolved;
    if (first_use == nullptr) {
        return run_form(object, paint, context, state, marked_content, context_text, depth);
    }
    // Stored once all reading has succeeded, but before the run. run_form takes the stored value
    // by reference, so the first use must stay in place until the form's content has finished.
    first_use->form = paint;
    return run_form(object, *first_use->form, context, state, marked_content, context_text, depth);
}

// Needs first_use.form to be set, which execute_xobject tests before calling. It repeats the
// effects of execute_form in the same order, so that the summary comes out as if the form had been
// read again.
PdfResult<void> ContentExecutor::paint_form_again(const pdf::Object& object, const FirstUse& first_use,
                                                  const ResourceContext& context,
                                                  const GraphicsState& state, MarkedContentStack& marked_content,
                                                  std::string_view context_text, std::size_t depth)
{
    // As its first paint did, with what that paint read of the form.
    const FormPaint& paint = *first_use.form;
    // Ahead of the cycle test, because execute_form also counts a paint that it then declines to
    // run.
    count_form_paint(paint);
    if (paint.identity && replayer_->on_active_path(*paint.identity)) {
        return {};
    }
    const PathEntry active = replayer_->enter_path(paint.identity);
    if (first_use.group_color_space) {
        summary_.selected_color_spaces.add_again(*first_use.group_color_space);
    }
    return run_form(object, paint, context, state, marked_content, context_text, depth);
}

// The two counts that execute_form makes while it reads a form, taken here from the stored paint.
// The page is the current one, not the one of an earlier paint.
void ContentExecutor::count_form_paint(const FormPaint& paint)
{
    // Null for a form without an identity, which has no entry in form_xobjects.
    if (paint.use != nullptr) {
        paint.use->references = saturating_add(paint.use->references, 1);
    }
    if (paint.transparent) {
        summary_.pages_with_transparency.insert(current_page_);
    }
}

// The part shared by first and repeated paints. It needs paint.stream to be a stream, since it is
// dereferenced without a test; execute_form returns earlier for anything else.
PdfResult<void> ContentExecutor::run_form(const pdf::Object& object, const FormPaint& paint,
                                          const ResourceContext& context,
                                          const GraphicsState& state, MarkedContentStack& marked_content,
                                          std::string_view context_text, std::size_t depth)
{
    if (paint.use != nullptr) {
        // Kept on the stack while the content runs. Push and pop depend on the same condition and
        // must stay paired, or later content would be attributed to the wrong form.
        form_stack_.push_back(ExecutingForm{paint.use});
    }
    // The form's resources count as its own and not as inherited. PDF/UA inspection and the
    // uncolored-glyph flag come from whatever paints the form.
    const ResourceContext form_context{paint.resources, context.page_resources, false, context.inspect_pdfua_content,
                                       context.uncolored_type3_glyph};
    const ExecutionEntry entry{procedure_of(*paint.stream->as_stream()),
                               ReplayedKind::Form,
                               form_context,
                               state,
                               {},
                               marked_content,
                               depth,
                               inside_pattern_or_glyph(),
                               !image_path_.empty()};
    // The result is held and not returned at once, so that the stack below is popped after a
    // failure too.
    auto done = replayer_->run(entry, context_text,
                               [&](const ExecutionEntry& form_entry, std::string_view form_context_text) -> PdfResult<void> {
                                   // An execution is an invocation; a replay in its place is not.
                                   if (auto reserved = work_.charge_form_invocations(); !reserved) {
                                       return reserved;
                                   }
                                   // The form inherits the painter's state but changes a copy, so
                                   // a colour set inside it does not last beyond it. Its empty
                                   // stack of saved states keeps it from restoring one that the
                                   // painter saved.
                                   GraphicsState form_state = form_entry.state;
                                   std::vector<GraphicsState> saved_states;
                                   return execute_contents(
                                       object, form_entry.context,
                                       ExecutionFrame{form_state, saved_states, form_entry.marked_content},
                                       form_context_text, form_entry.depth);
                               });
    if (paint.use != nullptr) {
        form_stack_.pop_back();
    }
    return done;
}

// Tiling patterns (type 1) run their cell as content, while shading patterns (type 2) only have a
// colour space recorded. Any other or missing type succeeds without effect. first_use is filled
// for shading patterns and left alone for tiling ones.
PdfResult<void> ContentExecutor::execute_pattern(const pdf::Object& object, const ResourceContext& context,
                                                 const GraphicsState& state, MarkedContentStack& marked_content,
                                                 std::string_view context_text, std::size_t depth, FirstUse* first_use)
{
    if (auto checked = check_depth(depth); !checked) {
        return checked;
    }
    const std::optional<PdfObjectId> identity = identity_of(object);
    // A pattern whose cell paints with the pattern itself ends here without an error.
    if (identity && replayer_->on_active_path(*identity)) {
        return {};
    }
    const PathEntry active = replayer_->enter_path(identity);
    const auto resolved = resolve(object);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto pattern = *resolved == nullptr ? std::nullopt : object_resolution::dictionary_based(**resolved);
    if (!pattern) {
        return {};
    }
    // Both kinds of pattern get this reduced set in place of the page's resources.
    const std::optional<pdf::Dictionary> fallback = pattern_fallback_resources(context.page_resources);
    const auto type = object_resolution::resolved_integer(document_, *pattern, "PatternType", limits_.max_reference_depth);
    if (!type) {
        return std::unexpected(type.error());
    }
    if (*type == 2) {
        return execute_shading_pattern(*pattern, context.resources, fallback, context.resources_are_inherited,
                                       context_text, first_use);
    }
    // A missing /PatternType is an empty optional and leaves here as well, as does a tiling
    // pattern that is no stream and so has no cell to run.
    if (*type != 1 || !(*resolved)->as_stream()) {
        return {};
    }
    // Patterns that paint patterns can fan out exponentially within the depth bound: every
    // execution inside another pattern or a glyph procedure counts like a form invocation.
    const bool counts_as_invocation = inside_pattern_or_glyph();
    // Stays empty when the pattern names no resources or names something that is no dictionary.
    // The fallback is then the one set left in the cell's context.
    std::optional<pdf::Dictionary> pattern_resources;
    if (const pdf::Object* resources = pattern->find("Resources")) {
        const auto found = resolve(*resources);
        if (!found) {
            return std::unexpected(found.error());
        }
        pattern_resources = *found == nullptr ? std::nullopt : (*found)->as_dictionary();
    }
    const ResourceContext pattern_context{pattern_resources, fallback, false, false, context.uncolored_type3_glyph};
    const ExecutionEntry entry{procedure_of(*(*resolved)->as_stream()),
                               ReplayedKind::Pattern,
                               pattern_context,
                               state,
                               {},
                               marked_content,
                               depth,
                               inside_pattern_or_glyph(),
                               !image_path_.empty()};
    return replayer_->run(
        entry, context_text,
        [&](const ExecutionEntry& cell, std::string_view pattern_context_text) -> PdfResult<void> {
            // For example, pattern A painted by page content is not charged. Pattern B, painted
            // inside A's cell, finds the nesting level raised and costs one invocation each time
            // it is executed.
            if (counts_as_invocation) {
                if (auto reserved = work_.charge_form_invocations(); !reserved) {
                    return reserved;
                }
            }
            GraphicsState pattern_state = cell.state;
            std::vector<GraphicsState> saved_states;
            // Raised inside the callback, after the entry and counts_as_invocation were settled,
            // so a pattern does not count itself as nested. It drops back when the cell is done,
            // on failure too.
            const NestingLevel level(pattern_nesting_);
            return execute_contents(object, cell.context,
                                    ExecutionFrame{pattern_state, saved_states, cell.marked_content},
                                    pattern_context_text, cell.depth);
        });
}

// Makes the page's resources without /ColorSpace, in their original order: /Font, /ColorSpace and
// /XObject become /Font and /XObject. Without page resources there is no fallback either.
std::optional<pdf::Dictionary> ContentExecutor::pattern_fallback_resources(
    const std::optional<pdf::Dictionary>& page_resources)
{
    if (!page_resources) {
        return std::nullopt;
    }
    // A tiling pattern sees the page's fonts and other resources but not its colour spaces.
    const pdf::DictionaryEntry* key = page_resources->entries().data();
    auto fallback = pattern_fallbacks_.find(key);
    // When reuse is switched off, the list is made anew on each call even if one exists for this
    // key. The counter therefore shows the lists built, not the calls.
    if (fallback == pattern_fallbacks_.end() || !work_.reuses_repeated_work()) {
        ++work_.counts().pattern_fallbacks_made;
        fallback = pattern_fallbacks_.emplace(key, std::vector<pdf::DictionaryEntry>{});
        for (const pdf::DictionaryEntry& entry : page_resources->entries()) {
            if (entry.key != "ColorSpace") {
                fallback->second.push_back(entry);
            }
        }
    }
    return pdf::Dictionary(fallback->second);
}

// Records the colour space of the pattern's shading; no content runs. A missing shading, or one
// without /ColorSpace, succeeds, records nothing and leaves first_use untouched.
PdfResult<void> ContentExecutor::execute_shading_pattern(const pdf::Dictionary& pattern,
                                                         const std::optional<pdf::Dictionary>& resources,
                                                         const std::optional<pdf::Dictionary>& page_resources,
                                                         bool resources_are_inherited, std::string_view context_text,
                                                         FirstUse* first_use)
{
    const pdf::Object* shading_entry = pattern.find("Shading");
    if (shading_entry == nullptr) {
        return {};
    }
    const auto resolved = resolve(*shading_entry);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    // A shading may be a plain dictionary or a stream with one, and either will do.
    const auto shading = *resolved == nullptr ? std::nullopt : object_resolution::dictionary_based(**resolved);
    const pdf::Object* color_space = shading ? shading->find("ColorSpace") : nullptr;
    if (color_space == nullptr) {
        return {};
    }
    InheritedNames discarded;
    const auto selection = record_color_space(*color_space, resources, page_resources, resources_are_inherited,
                                              write_context(work_, "{}/Shading", context_text), &discarded);
    if (!selection) {
        return std::unexpected(selection.error());
    }
    // Selected again in the same stream, the pattern records this colour space again and nothing
    // else: its resolution depends on nothing that changes while the stream runs.
    if (first_use != nullptr) {
        *first_use = FirstUse{};
        // Set after the colour space was recorded without error. The reset just above drops
        // whatever an earlier use had left, such as a stored form.
        first_use->repeatable = true;
        first_use->color_space = selection->position;
    }
    return {};
}

// True for a /Group dictionary whose /S is /Transparency. A missing or null group, one that is no
// dictionary, or another /S gives false; an error comes from a failed lookup alone.
PdfResult<bool> ContentExecutor::transparency_group_present(const pdf::Dictionary& owner)
{
    const pdf::Object* group_entry = owner.find("Group");
    if (group_entry == nullptr) {
        return false;
    }
    const auto resolved = resolve(*group_entry);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto group = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    if (!group) {
        return false;
    }
    const auto kind = object_resolution::resolved_name(document_, *group, "S", limits_.max_reference_depth);
    if (!kind) {
        return std::unexpected(kind.error());
    }
    return *kind == "Transparency";
}

// Records the /CS of a page's or form's group and returns the position of that selection, or an
// empty optional when there is none. The colour space is recorded whatever the group's /S is; the
// transparency mark depends on it.
PdfResult<std::optional<std::size_t>> ContentExecutor::record_group_color_space(
    const pdf::Dictionary& owner, const std::optional<pdf::Dictionary>& resources,
    const std::optional<pdf::Dictionary>& page_resources, std::string_view owner_context)
{
    const auto transparent = transparency_group_present(owner);
    if (!transparent) {
        return std::unexpected(transparent.error());
    }
    // For a page's own group this is where the mark is set. For a form it repeats what
    // execute_form has done, which is harmless because the page number goes into a set.
    if (*transparent) {
        summary_.pages_with_transparency.insert(current_page_);
    }
    const pdf::Object* group_entry = owner.find("Group");
    // A missing /Group is turned into a resolved null, so that absent, null and mistyped groups
    // all end at the color_space test below.
    const auto resolved = group_entry == nullptr ? PdfResult<const pdf::Object*>(nullptr) : resolve(*group_entry);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto group = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    const pdf::Object* color_space = group ? group->find("CS") : nullptr;
    if (color_space == nullptr) {
        return std::nullopt;
    }
    InheritedNames discarded;
    const auto selection = record_color_space(*color_space, resources, page_resources, false,
                                              write_context(work_, "{}/Group", owner_context), &discarded);
    if (!selection) {
        return std::unexpected(selection.error());
    }
    // The value a repeated paint of the same form hands to add_again, which saves it from reading
    // the group once more.
    return selection->position;
}

}  // namespace tessik::content_support
