#pragma once

// One content stream being executed, as the executor's operator handlers see it.

#include <tessik/content/content_executor.hpp>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tessik::content_support {

// What a stream made of each name its operators used (the resource found, and what was recorded
// of it), kept for its later operators that use the same name: the resources of a stream do not
// change while it runs, so a name used again is neither looked up nor recorded again. Content
// switches among a handful of names, so the last one found is tried first. Every stream being
// run keeps its names within one budget of the executor (`names_left`): streams nested in
// streams hold a fixed number of names between them, and past it a name is looked up again on
// each use.
template <typename Value>
class KeptNames {
public:
    explicit KeptNames(std::size_t& names_left) : names_left_(names_left) {}
    KeptNames(const KeptNames&) = delete;
    KeptNames& operator=(const KeptNames&) = delete;
    ~KeptNames() { names_left_ += names_.size(); }

    // Inline for the name used last, which operators mostly use again; out of line for others.
    [[gnu::always_inline]] Value* find(std::string_view name)
    {
        if (last_ != nullptr && same_bytes(last_->first, name)) {
            return &last_->second;
        }
        return find_other(name);
    }

    // The value of the name found or kept last, when `name` is that name; nothing else is looked at.
    Value* last(std::string_view name)
    {
        return last_ != nullptr && same_bytes(last_->first, name) ? &last_->second : nullptr;
    }

    // Keeps `value` under a name not kept yet while the budget allows; the value kept, else the
    // value held for this use alone, until the next keep.
    Value& keep(std::string_view name, Value value)
    {
        if (names_left_ == 0) {
            return unkept_.emplace(std::move(value));
        }
        --names_left_;
        last_ = &*names_.emplace(std::string(name), std::move(value)).first;
        return last_->second;
    }

    // Keeps what the first use of a name found, as keep does, or passes its error on.
    PdfResult<Value*> keep_found(std::string_view name, PdfResult<Value> found)
    {
        if (!found) {
            return std::unexpected(found.error());
        }
        return &keep(name, std::move(*found));
    }

private:
    [[gnu::noinline]] Value* find_other(std::string_view name)
    {
        const auto found = names_.find(name);
        if (found == names_.end()) {
            return nullptr;
        }
        last_ = &*found;
        return &found->second;
    }

    // Names are a few bytes: compared in place, without a call to memcmp for every operator. Up
    // to 16 bytes, as two words read from either end, which overlap for a name shorter than two.
    [[gnu::always_inline]] static bool same_bytes(std::string_view kept, std::string_view name)
    {
        const std::size_t size = name.size();
        if (kept.size() != size) {
            return false;
        }
        const char* const left = kept.data();
        const char* const right = name.data();
        if (size >= 8) {
            return size <= 16 ? same_ends<std::uint64_t>(left, right, size) : kept == name;
        }
        if (size >= 4) {
            return same_ends<std::uint32_t>(left, right, size);
        }
        if (size >= 2) {
            return same_ends<std::uint16_t>(left, right, size);
        }
        return size == 0 || left[0] == right[0];
    }

    // The first and the last word of `size` bytes (at least a word) match.
    template <typename Word>
    [[gnu::always_inline]] static bool same_ends(const char* left, const char* right, std::size_t size)
    {
        const auto word = [](const char* at) {
            Word value;
            std::memcpy(&value, at, sizeof value);
            return value;
        };
        const std::size_t last = size - sizeof(Word);
        return ((word(left) ^ word(right)) | (word(left + last) ^ word(right + last))) == 0;
    }

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    std::size_t& names_left_;
    std::unordered_map<std::string, Value, NameHash, std::equal_to<>> names_;
    std::pair<const std::string, Value>* last_ = nullptr;
    std::optional<Value> unkept_;
};

enum class RepeatedFinding : std::uint8_t {
    TextLanguage,
    UntaggedText,
    UntaggedPath,
    UntaggedInlineImage,
    UntaggedShading,
    SpanActualTextLanguage,
    SpanAltLanguage,
    SpanExpansionLanguage,
    ArtifactInsideTaggedContent,
    TaggedContentInsideArtifact,
};
inline constexpr std::size_t repeated_finding_kinds = 10;

// A context text of the walk ("page 1/XObject /Im0"), counted in the ledger: the walk writes one
// once per stream and name, or where a finding or a record needs it, never once per operator.
template <typename... Args>
std::string write_context(work_ledger::WorkLedger& work, fmt::format_string<Args...> format, Args&&... args)
{
    ++work.counts().content_context_texts;
    return fmt::format(format, std::forward<Args>(args)...);
}

// What a property list says of the sequence it opens, as the checks read it.
struct PropertyFacts {
    bool has_actual_text = false;     // /ActualText is present and not null
    bool actual_text_string = false;  // /ActualText is a direct string
    bool lang_present = false;        // /Lang is present and not null
    bool alt_string = false;          // a Span's /Alt resolves to a string
    bool expansion_string = false;    // a Span's /E resolves to a string
    std::optional<std::int64_t> mcid;  // a direct integer /MCID
};

// The entries of a property list that the checks read, found in one pass: most lists hold an
// MCID alone, and a lookup per key would walk them again for every key. Each is the first entry
// under its key, as Dictionary::find gives it; null when there is none.
struct PropertyEntries {
    const pdf::Object* actual_text = nullptr;
    const pdf::Object* lang = nullptr;
    const pdf::Object* alt = nullptr;
    const pdf::Object* expansion = nullptr;
    const pdf::Object* mcid = nullptr;
    // What they say of any sequence but a Span, whose /Alt and /E are followed where it opens:
    // read here, without following a reference, once for every sequence the list opens.
    PropertyFacts facts;

    explicit PropertyEntries(const pdf::Dictionary& properties)
    {
        for (const pdf::DictionaryEntry& entry : properties.entries()) {
            const std::string_view key = entry.key;
            const pdf::Object** slot = key == "MCID"         ? &mcid
                                       : key == "ActualText" ? &actual_text
                                       : key == "Lang"       ? &lang
                                       : key == "Alt"        ? &alt
                                       : key == "E"          ? &expansion
                                                             : nullptr;
            if (slot != nullptr && *slot == nullptr) {
                *slot = &entry.value;
            }
        }
        const auto present = [](const pdf::Object* value) { return value != nullptr && !value->is_null(); };
        facts.has_actual_text = present(actual_text);
        facts.actual_text_string = actual_text != nullptr && actual_text->as_string().has_value();
        facts.lang_present = present(lang);
        if (mcid != nullptr) {
            facts.mcid = mcid->as_integer();
        }
    }
};

// Where a dictionary operand's entries stand. The decoder gives a dictionary written in place and
// spelled as the last one as that same value, its entries at the same place, and nothing it holds
// moves or is freed until its next batch: within a batch, the same place is the same value.
class DictionaryPlace {
public:
    DictionaryPlace() = default;
    explicit DictionaryPlace(const pdf::Dictionary& dictionary)
        : entries_(dictionary.entries().data()), size_(dictionary.size())
    {
    }
    bool operator==(const DictionaryPlace&) const = default;

private:
    const pdf::DictionaryEntry* entries_ = nullptr;
    std::size_t size_ = 0;
};

// The entries of the property list last written in place in a batch of decoded operations, as
// the checks read them: marked content writes the same one again and again. Forgotten when the
// decoder's next batch starts.
class WrittenPropertyList {
public:
    // Read again only for a list at another place.
    const PropertyEntries& entries(const pdf::Dictionary& properties)
    {
        const DictionaryPlace place(properties);
        if (!entries_ || place_ != place) {
            entries_.emplace(properties);
            place_ = place;
        }
        return *entries_;
    }
    void forget() { entries_.reset(); }

private:
    std::optional<PropertyEntries> entries_;
    DictionaryPlace place_;
};

// A property list of BDC or DP with the entries the checks read; for one named in /Properties,
// read once per stream, the findings of its /Lang too, once checked.
struct ContentExecutor::PropertyList {
    explicit PropertyList(const pdf::Dictionary& dictionary) : dictionary(dictionary), entries(dictionary) {}

    pdf::Dictionary dictionary;
    PropertyEntries entries;
    mutable std::optional<LanguageFindings> language;
    mutable bool language_failed = false;  // `language` holds a finding
};

// The entry a Do, SCN or scn name finds (null when it is missing), its context, and what its first
// use in the stream recorded.
struct ContentExecutor::NamedResource {
    const pdf::Object* entry = nullptr;
    std::string context;
    FirstUse first_use;
    std::optional<findings::HeldFinding> untagged;  // an image's untagged-content finding, once described
};

// A font a stream showed text with: where the summary records its use, and its Type 3 reading
// once made (null for a font that is not one). The font is held so that its address stays its own.
struct ContentExecutor::ShownFont {
    std::shared_ptr<const SelectedFont> font;
    std::size_t use = 0;
    bool type3_read = false;
    const Type3Font* type3 = nullptr;
    GlyphContexts glyph_contexts{};
};

struct ContentExecutor::StreamRun {
    StreamRun(ContentExecutor& executor, std::optional<PdfObjectId> identity, const ResourceContext& context,
              ExecutionFrame frame, std::string_view context_text, std::size_t depth)
        : executor(executor), identity(identity), context(context), frame(frame), context_text(context_text), depth(depth)
    {
    }

    ContentExecutor& executor;
    std::optional<PdfObjectId> identity;  // of the stream when it was reached through a reference
    const ResourceContext& context;
    ExecutionFrame frame;
    std::string_view context_text;
    std::size_t depth;
    InheritedNames inherited_names;
    // What each device colour family selects in this stream, once resolved, and where the
    // summary holds that selection.
    std::array<std::optional<RecordedSelection>, device_color_families> device_selections{};
    std::array<std::size_t, device_color_families> device_selections_held{};
    // CS and cs: what a name selects, and where the summary holds that selection.
    KeptNames<HeldSelection> stroking_color_spaces{executor.names_left_};
    KeptNames<HeldSelection> nonstroking_color_spaces{executor.names_left_};
    // Tf: the font a name selects (null when the name is missing).
    KeptNames<std::shared_ptr<const SelectedFont>> fonts{executor.names_left_};
    // gs: what a graphics-state name does (nothing when it names no dictionary).
    KeptNames<std::optional<GraphicsStateEffect>> graphics_states{executor.names_left_};
    // Do, SCN and scn: what a name finds.
    KeptNames<NamedResource> xobjects{executor.names_left_};
    KeptNames<NamedResource> patterns{executor.names_left_};
    // sh: what a shading name records (nothing when it names no shading dictionary).
    KeptNames<std::optional<FirstUse>> shadings{executor.names_left_};
    // BDC and DP: the property list a name finds (nothing when it names no dictionary).
    KeptNames<std::optional<PropertyList>> property_lists{executor.names_left_};
    // BDC: the MCID last asked whether the structure tree gives its content a language, with the
    // answer. Marked content opens one MCID again and again: the replayer, which notes the
    // question for the execution it records, is asked again only for another one.
    std::optional<std::int64_t> structure_mcid;
    bool structure_language = false;
    // An MCID was opened here: the forms being executed and the execution recorded know it.
    bool mcid_opened = false;
    // The colour space an inline image names: where the summary holds that selection.
    KeptNames<std::size_t> inline_color_spaces{executor.names_left_};
    // The fonts text was shown with last.
    std::array<ShownFont, 4> shown_fonts{};
    std::size_t next_shown_font = 0;
    // The last rendering intent outside the standard four the stream named, as written.
    std::optional<std::string> last_invalid_intent{};
    // The bytes of the text operator being executed; kept for its capacity.
    std::string shown_bytes{};
    // Built on first use: most operators of untagged content repeat a finding word for word.
    std::array<std::optional<findings::HeldFinding>, repeated_finding_kinds> repeated_findings{};
    // What the findings the stream offers charge, found once for all its operators.
    const findings::OfferMeter findings_meter{};
    // The last findings that name a number (a nesting depth, an overprint mode), with it.
    using NumberedFinding = std::optional<std::pair<std::int64_t, RuleFailure>>;
    NumberedFinding nesting_finding;
    NumberedFinding overprint_finding;
    // BDC and DP: the property list written in place last in the batch being executed.
    WrittenPropertyList written_property_list;

    // Colour operators take effect: everywhere but in the glyphs of an uncoloured Type 3 font.
    bool colored() const { return !context.uncolored_type3_glyph; }

    // "{stream context}/{detail}", the context of something the stream selects.
    std::string within(std::string_view detail) const
    {
        return write_context(executor.work_, "{}/{}", context_text, detail);
    }

    // The stream's finding of this kind, described by `describe` the first time.
    template <typename Describe>
    const findings::HeldFinding& repeated(RepeatedFinding kind, Describe describe)
    {
        std::optional<findings::HeldFinding>& finding = repeated_findings[static_cast<std::size_t>(kind)];
        if (!finding) {
            finding.emplace(RuleFailure{identity, describe()});
        }
        return *finding;
    }

    // Offers the stream's finding of this kind to `list`, described by `describe` the first time.
    // Inlined into the operators that offer a finding each time they run: once the finding is
    // described, an offer is the list's own push, with the meter the stream found.
    template <typename Describe>
    void offer_repeated(findings::FindingList& list, RepeatedFinding kind, Describe describe)
    {
        const std::optional<findings::HeldFinding>& finding = repeated_findings[static_cast<std::size_t>(kind)];
        if (finding) [[likely]] {
            list.push(*finding, findings_meter);
        } else {
            offer_first(list, kind, describe);
        }
    }
    template <typename Describe>
    [[gnu::noinline, gnu::cold]] void offer_first(findings::FindingList& list, RepeatedFinding kind, Describe describe)
    {
        list.push(repeated(kind, describe), findings_meter);
    }

    // The finding of `last` for `number`, described by `describe` again only for another number.
    template <typename Describe>
    static const RuleFailure& numbered(NumberedFinding& last, std::int64_t number, Describe describe)
    {
        if (!last || last->first != number) {
            last.emplace(number, describe());
        }
        return last->second;
    }

    // A resource entry as written and what it resolves to; both null when the name is missing,
    // `resolved` null when the entry leads nowhere.
    struct FoundResource {
        const pdf::Object* entry = nullptr;
        const pdf::Object* resolved = nullptr;
    };
    PdfResult<FoundResource> resolved_resource(std::string_view category, std::string_view name);

    // Looks a name up in the stream's resources, recording names taken from the page.
    PdfResult<const pdf::Object*> resource(std::string_view category, std::string_view name)
    {
        return executor.find_resource(context.resources, context.page_resources, context.resources_are_inherited,
                                      category, name, &inherited_names);
    }
};

}  // namespace tessik::content_support
