// Type 3 glyph procedures: text shown with a Type 3 font runs the procedures its bytes select,
// so that what they paint (colours, images, nested text) is inspected like page content.

#include <tessik/content/content_executor.hpp>

#include <tessik/content/content_lexer.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/report_text.hpp>

#include "content_replayer.hpp"
#include "content_stream_run.hpp"
#include "content_walk_guards.hpp"


namespace tessik::content_support {

// Gives the parsed Type 3 font for a font object, or null when the object is no dictionary or
// read_type3_font rejects it; an error means that a lookup failed. The pointer leads into
// type3_fonts_, so it holds only as long as that entry does.
PdfResult<const ContentExecutor::Type3Font*> ContentExecutor::type3_font(const pdf::Object& font)
{
    const auto resolved = resolve(font);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    if (!dictionary) {
        return nullptr;
    }
    // Keyed by where the dictionary's entries live, so that direct fonts are read once too.
    const auto found = type3_fonts_.find(dictionary->entries().data());
    if (found != type3_fonts_.end() && work_.reuses_repeated_work()) {
        // An empty optional stored under the key records that the font is not a usable Type 3
        // font, so that negative answer is reused as well.
        return found->second ? &*found->second : nullptr;
    }
    ++work_.counts().type3_fonts_read;
    auto read = read_type3_font(*dictionary);
    if (!read) {
        return std::unexpected(read.error());
    }
    const auto entry = type3_fonts_.emplace(dictionary->entries().data(), std::move(*read));
    return entry->second ? &*entry->second : nullptr;
}

// Three outcomes are kept apart: an error when a lookup fails, an empty optional when the font is
// not Type 3 or has no /CharProcs dictionary, and otherwise a filled Type3Font. type3_font stores
// the last two and passes the error on without storing it.
PdfResult<std::optional<ContentExecutor::Type3Font>> ContentExecutor::read_type3_font(const pdf::Dictionary& font)
{
    const std::size_t depth = limits_.max_reference_depth;
    const auto subtype = object_resolution::resolved_name(document_, font, "Subtype", depth);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (*subtype != "Type3") {
        return std::nullopt;
    }
    const auto char_procs = object_resolution::resolved_entry(document_, font, "CharProcs", depth);
    if (!char_procs) {
        return std::unexpected(char_procs.error());
    }
    const auto procedures = *char_procs == nullptr ? std::nullopt : (*char_procs)->as_dictionary();
    if (!procedures) {
        return std::nullopt;
    }
    const auto resources = object_resolution::resolved_entry(document_, font, "Resources", depth);
    if (!resources) {
        return std::unexpected(resources.error());
    }
    auto glyph_names = fonts_.type3_glyph_names(font);
    if (!glyph_names) {
        return std::unexpected(glyph_names.error());
    }
    // /Resources may be missing. The empty optional then becomes the resources of the glyph
    // context that execute_type3_glyphs builds, with the page's resources beside it.
    return Type3Font{*procedures, *resources == nullptr ? std::nullopt : (*resources)->as_dictionary(),
                     std::move(*glyph_names)};
}

// Runs the procedure of each glyph that shown_bytes selects, stopping at the first error. The
// caller keeps glyph_contexts between calls. Its key is the glyph name alone while the text holds
// the font description, so one map must serve one font.
PdfResult<void> ContentExecutor::execute_type3_glyphs(const Type3Font& glyphs, std::string_view font_description,
                                                      GlyphContexts& glyph_contexts, std::string_view shown_bytes,
                                                      const ResourceContext& context, ExecutionFrame frame,
                                                      std::size_t depth)
{
    const ResourceContext glyph_context{glyphs.resources, context.page_resources, false, false,
                                        context.uncolored_type3_glyph};
    // Ascending name order, each selected glyph once, whatever order and how often it was shown.
    for (const std::string& name : glyphs.glyph_names(shown_bytes)) {
        const pdf::Object* procedure = glyphs.char_procs.find(name);
        // A selected name without an entry in /CharProcs paints nothing and is no error.
        if (procedure == nullptr) {
            continue;
        }
        const std::optional<PdfObjectId> identity = identity_of(*procedure);
        // The test needs an identity. A procedure without one cannot be recognised here and is
        // left to the depth check in execute_standalone_stream.
        if (identity && replayer_->on_active_path(*identity)) {
            continue;  // a glyph that shows text in its own font does not run itself again
        }
        // Entered after the test above, or the glyph would find itself on the path. The entry ends
        // with this loop pass, so the next glyph does not see this one as active.
        const PathEntry active = replayer_->enter_path(identity);
        auto glyph_context_text = glyph_contexts.find(name);
        if (glyph_context_text == glyph_contexts.end()) {
            glyph_context_text =
                glyph_contexts.emplace(name, write_context(work_, "{}/CharProc /{}", font_description, report_text::excerpt(name))).first;
        }
        if (auto done = execute_standalone_stream(*procedure, glyph_context, frame.state, frame.marked_content,
                                                  glyph_context_text->second, depth);
            !done) {
            return done;
        }
    }
    return {};
}

// Resolves a glyph procedure, settles its resources and hands the run to the replayer. Anything
// that does not resolve to a stream succeeds without running.
PdfResult<void> ContentExecutor::execute_standalone_stream(const pdf::Object& object, const ResourceContext& context,
                                                           const GraphicsState& state,
                                                           MarkedContentStack& marked_content,
                                                           std::string_view context_text, std::size_t depth)
{
    if (auto checked = check_depth(depth); !checked) {
        return checked;
    }
    const auto resolved = resolve(object);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto stream = *resolved == nullptr ? std::nullopt : (*resolved)->as_stream();
    if (!stream) {
        return {};
    }
    // Ordinary Type 3 text runs each glyph once per text operator and stays uncounted; a glyph
    // run inside another glyph or a pattern is where the fan-out lies.
    const bool counts_as_invocation = inside_pattern_or_glyph();
    // The font's resources apply until the stream names its own. A /Resources entry in the stream
    // replaces them as a whole: if it does not resolve to a dictionary, the result is empty and
    // the font's are not used.
    std::optional<pdf::Dictionary> resources = context.resources;
    if (const pdf::Object* own = stream->dictionary().find("Resources")) {
        const auto found = resolve(*own);
        if (!found) {
            return std::unexpected(found.error());
        }
        resources = *found == nullptr ? std::nullopt : (*found)->as_dictionary();
    }
    const ResourceContext procedure_context{resources, context.page_resources, context.resources_are_inherited,
                                            context.inspect_pdfua_content, context.uncolored_type3_glyph};
    const ExecutionEntry entry{procedure_of(*stream), ReplayedKind::Glyph, procedure_context, state, {},
                               marked_content,        depth,               inside_pattern_or_glyph(),
                               !image_path_.empty()};
    // The charge sits inside the callback so that an execution pays and a replay does not. The
    // callback takes context, state and marked content from the entry it is handed, not from the
    // enclosing arguments.
    return replayer_->run(entry, context_text,
                          [&](const ExecutionEntry& glyph, std::string_view procedure_context_text) -> PdfResult<void> {
                              if (counts_as_invocation) {
                                  if (auto reserved = work_.charge_form_invocations(); !reserved) {
                                      return reserved;
                                  }
                              }
                              return execute_procedure(object, **resolved, glyph.context, glyph.state,
                                                       glyph.marked_content, procedure_context_text, glyph.depth);
                          });
}

// Both forms of the procedure are needed: object, as it was referred to, gives the identity, while
// stream is the resolved object that gives the bytes.
PdfResult<void> ContentExecutor::execute_procedure(const pdf::Object& object, const pdf::Object& stream,
                                                   const ResourceContext& context, const GraphicsState& state,
                                                   MarkedContentStack& marked_content, std::string_view context_text,
                                                   std::size_t depth)
{
    // Decoded once here, through the cache, and executed from these bytes.
    const std::optional<PdfObjectId> identity = identity_of(object);
    const auto bytes = bytes_to_execute(stream, identity);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    ResourceContext procedure_context = context;
    // Needs the decoded bytes, so it cannot be settled earlier. The flag is sticky: inside an
    // uncolored glyph, a nested glyph keeps it whatever its own bytes say.
    procedure_context.uncolored_type3_glyph = context.uncolored_type3_glyph || is_uncolored_type3_glyph(**bytes);
    // The procedure works on a copy of the state and an empty stack of saved states, so its
    // changes do not reach the text that showed it. The marked-content stack is shared with the
    // caller.
    GraphicsState procedure_state = state;
    std::vector<GraphicsState> saved_states;
    // Raised here, after execute_standalone_stream has asked whether it is nested. A glyph shown
    // by page text therefore goes uncharged, while a glyph run inside it is charged.
    const NestingLevel level(glyph_nesting_);
    return execute_decoded(identity, **bytes, procedure_context,
                           ExecutionFrame{procedure_state, saved_states, marked_content}, context_text, depth);
}

}  // namespace tessik::content_support
