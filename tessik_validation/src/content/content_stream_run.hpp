#pragma once

// One content stream being executed, as the executor's operator handlers see it.

#include <tessik/content/content_executor.hpp>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessik::content_support {

// What a stream found under a resource name, kept for the stream's later operators that use the
// same name: the resources of a stream do not change while it runs, so a second lookup finds the
// same. A few names at a time, the least recently stored one giving way: content switches among
// a handful of fonts and graphics states, and a stream with many names costs one lookup each.
template <typename Value>
class RecentNames {
public:
    Value* find(std::string_view name)
    {
        for (Slot& slot : slots_) {
            if (slot.value && slot.name == name) {
                return &*slot.value;
            }
        }
        return nullptr;
    }

    Value& store(std::string_view name, Value value)
    {
        Slot& slot = slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        slot.name.assign(name);
        slot.value = std::move(value);
        return *slot.value;
    }

private:
    struct Slot {
        std::string name;
        std::optional<Value> value;
    };
    std::array<Slot, 8> slots_{};
    std::size_t next_ = 0;
};

enum class RepeatedFinding : std::uint8_t { TextLanguage, UntaggedText, UntaggedPath, UntaggedInlineImage, UntaggedShading };
inline constexpr std::size_t repeated_finding_kinds = 5;

struct ContentExecutor::StreamRun {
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
    struct HeldSelection {
        ColorSpaceSelection selection;
        std::size_t position = 0;
    };
    RecentNames<HeldSelection> stroking_color_spaces{};
    RecentNames<HeldSelection> nonstroking_color_spaces{};
    // Tf: the font a name selects (null when the name is missing).
    RecentNames<std::shared_ptr<const SelectedFont>> fonts{};
    // gs: what a graphics-state name does (nothing when it names no dictionary).
    RecentNames<std::optional<GraphicsStateEffect>> graphics_states{};
    // The fonts text was shown with last: where the summary records their use, and their Type 3
    // reading once made (null for a font that is not one). Each font is held so that its address
    // stays its own.
    struct ShownFont {
        std::shared_ptr<const SelectedFont> font;
        std::size_t use = 0;
        bool type3_read = false;
        const Type3Font* type3 = nullptr;
    };
    std::array<ShownFont, 4> shown_fonts{};
    std::size_t next_shown_font = 0;
    // The bytes of the text operator being executed; kept for its capacity.
    std::string shown_bytes{};
    // Built on first use: most operators of untagged content repeat a finding word for word.
    std::array<std::optional<RuleFailure>, repeated_finding_kinds> repeated_findings{};

    // "{stream context}/{detail}", the context of something the stream selects.
    std::string within(std::string_view detail) const { return fmt::format("{}/{}", context_text, detail); }

    // The stream's finding of this kind, described by `describe` the first time.
    template <typename Describe>
    const RuleFailure& repeated(RepeatedFinding kind, Describe describe)
    {
        std::optional<RuleFailure>& finding = repeated_findings[static_cast<std::size_t>(kind)];
        if (!finding) {
            finding = RuleFailure{identity, describe()};
        }
        return *finding;
    }

    // A resource entry as written and what it resolves to; both null when the name is missing,
    // `resolved` null when the entry leads nowhere.
    struct FoundResource {
        const pdf::Object* entry = nullptr;
        const pdf::Object* resolved = nullptr;
    };
    PdfResult<FoundResource> resolved_resource(ContentExecutor& executor, std::string_view category,
                                               std::string_view name);

    // Looks a name up in the stream's resources, recording names taken from the page.
    PdfResult<const pdf::Object*> resource(ContentExecutor& executor, std::string_view category,
                                           std::string_view name)
    {
        return content_support::resource(executor.document_, executor.limits_, context.resources,
                                         context.page_resources, context.resources_are_inherited, category, name,
                                         &inherited_names, executor.page_resources_read());
    }
};

}  // namespace tessik::content_support
