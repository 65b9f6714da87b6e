#pragma once

// One content stream being executed, as the executor's operator handlers see it.

#include <tessik/content/content_executor.hpp>

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessik::content_support {

struct ContentExecutor::StreamRun {
    std::optional<PdfObjectId> identity;  // of the stream when it was reached through a reference
    const ResourceContext& context;
    ExecutionFrame frame;
    std::string_view context_text;
    std::size_t depth;
    InheritedNames inherited_names;
    // What each device colour family selects in this stream, once resolved.
    std::array<std::optional<RecordedSelection>, device_color_families> device_selections{};

    // "{stream context}/{detail}", the context of something the stream selects.
    std::string within(std::string_view detail) const { return fmt::format("{}/{}", context_text, detail); }

    // A resource entry as written and what it resolves to; both null when the name is missing,
    // `resolved` null when the entry leads nowhere.
    struct FoundResource {
        const pdf::Object* entry = nullptr;
        const pdf::Object* resolved = nullptr;
    };
    PdfResult<FoundResource> resolved_resource(const ContentExecutor& executor, std::string_view category,
                                               std::string_view name);

    // Looks a name up in the stream's resources, recording names taken from the page.
    PdfResult<const pdf::Object*> resource(const ContentExecutor& executor, std::string_view category,
                                           std::string_view name)
    {
        return content_support::resource(executor.document_, executor.limits_, context.resources,
                                         context.page_resources, context.resources_are_inherited, category, name,
                                         &inherited_names);
    }
};

}  // namespace tessik::content_support
