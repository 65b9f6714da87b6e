#pragma once

#include <tessik/fonts/font_embedding.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/fonts/shown_text_reader.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font_documents.hpp"

// Font uses as the content walk records them, the font inspection run over them, and the
// details of findings about one font.
namespace tessik::font_test {

inline std::shared_ptr<const std::string> text(std::string value)
{
    return std::make_shared<const std::string>(std::move(value));
}

// A font use as the content walk records it, with the text shown with it kept as written: the
// bytes drawn, and each text-showing operator's bytes with where it ran. The text is read through
// the font once the document is at hand (recorded_use), as the content walk reads it.
struct TestUse : content_support::FontUse {
    struct Run {
        std::string bytes;
        content_support::ShownTextContext context;
    };
    std::vector<std::string> drawn;
    std::vector<Run> runs;

    void add_run(std::string bytes, bool actual_text = false, std::optional<PdfObjectId> page = std::nullopt,
                 std::optional<std::int64_t> mcid = std::nullopt)
    {
        runs.push_back(Run{std::move(bytes), {actual_text, page, mcid}});
    }
};

// The use with its text read through its font in `document`.
inline content_support::FontUse recorded_use(const pdf::Document& document, const TestUse& use,
                                             const limits::SafetyLimits& limits = default_limits)
{
    content_support::FontUse recorded = use;
    work_ledger::WorkLedger work(limits);
    font_embedding::ShownTextReader reader(document, work);
    recorded.shown_text = reader.reading(use.object);
    for (const std::string& piece : use.drawn) {
        recorded.shown_text.record_drawn(piece);
    }
    for (const TestUse::Run& run : use.runs) {
        recorded.shown_text.record_run(run.bytes, run.context);
    }
    return recorded;
}

inline TestUse font_object_use(std::uint32_t number, std::int64_t mode)
{
    TestUse use;
    use.key = content_support::ResourceKey::indirect(PdfObjectId{number, 0});
    use.object = pdf::Object(pdf::ObjectId{number, 0});
    use.description = text("font object " + std::to_string(number) + " 0");
    use.rendering_mode = mode;
    return use;
}

// The font object `number` used with `mode` first, and `shown` drawn outside mode 3. Its one
// text run holds `shown`, or "a" when nothing was drawn.
inline TestUse indirect_use(std::uint32_t number, std::int64_t mode, std::string shown = "")
{
    TestUse use = font_object_use(number, mode);
    if (!shown.empty()) {
        use.drawn.push_back(shown);
    }
    use.add_run(shown.empty() ? "a" : shown);
    return use;
}

// Font object `number` first used in `mode`, each of `pieces` shown by one operator (kept as
// drawn outside mode 3). No text runs.
inline TestUse shown_font_use(std::uint32_t number, const std::vector<std::string>& pieces, std::int64_t mode = 0)
{
    TestUse use = font_object_use(number, mode);
    for (const std::string& piece : pieces) {
        if (mode != 3 && !piece.empty()) {
            use.drawn.push_back(piece);
        }
    }
    return use;
}

// The font inspection of the uses, charging `work`, which the caller reads afterwards.
inline font_embedding::FontEmbeddingSummary inspect_uses_charging(const pdf::Document& document,
                                                                  const std::vector<TestUse>& uses,
                                                                  work_ledger::WorkLedger& work,
                                                                  model::InspectionNeed need = model::InspectionNeed::Required)
{
    content_support::ContentExecutionSummary content;
    for (const TestUse& use : uses) {
        content.fonts.push_back(recorded_use(document, use, work.limits()));
        // A use written in place is numbered in the summary's store, as the walk numbers the
        // places it meets, so that a descendant written in place gets a number of its own.
        if (!use.key.object_id()) {
            content.fonts.back().key = content_support::ResourceKey::direct(content.store->places().number(use.object));
        }
    }
    auto summary = font_embedding::inspect(document, content, work, need);
    EXPECT_TRUE(summary.has_value()) << (summary ? "" : summary.error().message());
    return summary ? std::move(*summary) : font_embedding::FontEmbeddingSummary{};
}

inline font_embedding::FontEmbeddingSummary inspect_uses(const pdf::Document& document, std::vector<TestUse> uses,
                                                         model::InspectionNeed need = model::InspectionNeed::Required,
                                                         const limits::SafetyLimits& limits = default_limits)
{
    work_ledger::WorkLedger work(limits);
    return inspect_uses_charging(document, uses, work, need);
}

inline font_embedding::FontEmbeddingSummary inspect_font_uses(const pdf::Document& document, std::vector<TestUse> uses,
                                                              const limits::SafetyLimits& limits = default_limits)
{
    return inspect_uses(document, std::move(uses), model::InspectionNeed::Required, limits);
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

// The details of findings about font object `number` (the text after its description).
inline std::vector<std::string> finding_details(const std::vector<report::RuleFailure>& findings,
                                                std::uint32_t number = 3)
{
    const std::string prefix = "font object " + std::to_string(number) + " 0 ";
    std::vector<std::string> texts;
    for (const report::RuleFailure& finding : findings) {
        EXPECT_EQ(finding.object_id, (PdfObjectId{number, 0}));
        EXPECT_TRUE(finding.description.starts_with(prefix)) << finding.description;
        texts.push_back(finding.description.substr(prefix.size()));
    }
    return texts;
}

}  // namespace tessik::font_test
