#pragma once

#include <tessik/fonts/font_embedding.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "font_documents.hpp"

// Font uses as the content walk records them, and the font inspection run over them.
namespace tessik::font_test {

inline std::shared_ptr<const std::string> text(std::string value)
{
    return std::make_shared<const std::string>(std::move(value));
}

// The font object `number` used with `mode` first, and `shown` drawn outside mode 3. Its one
// text run holds `shown`, or "a" when nothing was drawn.
inline content_support::FontUse indirect_use(std::uint32_t number, std::int64_t mode, std::string shown = "")
{
    content_support::FontUse use;
    use.key = content_support::ResourceKey::indirect(PdfObjectId{number, 0});
    use.object = pdf::Object(pdf::ObjectId{number, 0});
    use.description = text("font object " + std::to_string(number) + " 0");
    use.rendering_mode = mode;
    if (!shown.empty()) {
        use.shown_bytes.append(text(shown));
    }
    use.text_runs.add(content_support::FontTextRun{text(shown.empty() ? "a" : shown), false, std::nullopt, std::nullopt});
    return use;
}

inline font_embedding::FontEmbeddingSummary inspect_uses(const pdf::Document& document,
                                                         std::vector<content_support::FontUse> uses,
                                                         model::InspectionNeed need = model::InspectionNeed::Required)
{
    content_support::ContentExecutionSummary content;
    content.fonts = std::move(uses);
    auto summary = font_embedding::inspect(document, content, default_limits, need);
    EXPECT_TRUE(summary.has_value()) << (summary ? "" : summary.error().message());
    return summary ? std::move(*summary) : font_embedding::FontEmbeddingSummary{};
}

inline std::vector<std::string> descriptions(const std::vector<report::RuleFailure>& findings)
{
    std::vector<std::string> texts;
    for (const report::RuleFailure& finding : findings) {
        texts.push_back(finding.description);
    }
    return texts;
}

// The descriptions of findings about the font object `number`: its description and each detail.
inline std::vector<std::string> prefixed(std::uint32_t number, const std::vector<std::string>& details)
{
    std::vector<std::string> texts;
    for (const std::string& detail : details) {
        texts.push_back("font object " + std::to_string(number) + " 0 " + detail);
    }
    return texts;
}

}  // namespace tessik::font_test
