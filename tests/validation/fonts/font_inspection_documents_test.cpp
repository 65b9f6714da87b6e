// Real documents through the font inspection, their font use taken from the page resources as
// the content walk records it for text drawn in every font of the page.

#include <tessik/fonts/font_embedding.hpp>
#include <tessik/intake/object_resolution.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tessik::font_embedding {
namespace {

pdf::Document load_fixture(const std::string& name)
{
    // Binary mode matters because newline translation would shift the byte offsets that a PDF's
    // cross-reference data relies on.
    std::ifstream in(std::filesystem::path(TESSIK_FIXTURE_DIR) / "fonts" / name, std::ios::binary);
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto document = pdf::load_document(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// Turns a possibly absent entry into a dictionary, following references. A missing key, a failed
// resolution, a null result and a value of another type all give nullopt, so callers need a single
// check.
std::optional<pdf::Dictionary> resolved_dictionary(const pdf::Document& document, const pdf::Object* object)
{
    if (object == nullptr) {
        return std::nullopt;
    }
    const auto resolved = object_resolution::resolve_optional(document, *object, 8);
    return resolved && *resolved != nullptr ? (*resolved)->as_dictionary() : std::nullopt;
}

// One visible use of every font named in a page's /Resources /Font dictionary.
content_support::ContentExecutionSummary page_font_uses(const pdf::Document& document)
{
    content_support::ContentExecutionSummary content;
    for (const pdf::IndirectObject& indirect : document.objects()) {
        const auto page = indirect.object.as_dictionary();
        // Nodes of type Pages are passed over, and resources are read from the page dictionary
        // itself, so those inherited from a parent node add no use.
        if (!page || !page->find("Type") || !page->find("Type")->is_name("Page")) {
            continue;
        }
        const auto resources = resolved_dictionary(document, page->find("Resources"));
        const auto font_dictionary = resources ? resolved_dictionary(document, resources->find("Font")) : std::nullopt;
        // The empty span lets a page without fonts run through the loop zero times.
        for (const auto& entry : font_dictionary ? font_dictionary->entries() : std::span<const pdf::DictionaryEntry>{}) {
            const auto reference = entry.value.as_reference();
            // The key and the description are both built from the object number, so a font written
            // directly in the dictionary is skipped.
            if (!reference) {
                continue;
            }
            content_support::FontUse use;
            use.key = content_support::ResourceKey::indirect(PdfObjectId{reference->number, reference->generation});
            use.object = entry.value;
            use.description = std::make_shared<const std::string>(
                "font object " + std::to_string(reference->number) + " " + std::to_string(reference->generation));
            const auto shown = std::make_shared<const std::string>("Hello fonts");
            use.shown_text.record(*shown, true, {});
            content.fonts.push_back(std::move(use));
        }
    }
    return content;
}

FontEmbeddingSummary inspect_fixture(const std::string& name)
{
    const pdf::Document document = load_fixture(name);
    const auto content = page_font_uses(document);
    // A font listed by two pages would be recorded twice, so the fixtures need exactly one font
    // reference over all their pages.
    EXPECT_EQ(content.fonts.size(), 1u) << name;
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    auto summary = inspect(document, content, work, model::InspectionNeed::Required);
    EXPECT_TRUE(summary.has_value()) << name;
    // After a failed inspection the empty summary would satisfy the callers' checks for empty
    // lists; the expectation above is what makes the test fail then.
    return summary ? std::move(*summary) : FontEmbeddingSummary{};
}

TEST(FontInspectionDocuments, ArchivalOutputWithEmbeddedFontsPasses)
{
    const auto summary = inspect_fixture("gs-pdfa2b-embedded.pdf");
    EXPECT_TRUE(summary.failures.empty());
    EXPECT_TRUE(summary.invalid_types.empty());
    EXPECT_TRUE(summary.invalid_widths.empty());
    EXPECT_TRUE(summary.invalid_font_file_subtypes.empty());
}

TEST(FontInspectionDocuments, PlainOutputWithAnUnembeddedStandardFontFails)
{
    const auto summary = inspect_fixture("gs-plain-unembedded.pdf");
    // ASSERT stops the test here, because the next line reads the first element. Only the start of
    // the description is compared, which leaves the object number in the fixture free.
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_TRUE(summary.failures[0].description.starts_with("font object "));
    // A standard 14 font needs no widths, so the embedding rule is the only one that fires.
    EXPECT_TRUE(summary.invalid_widths.empty());
}

}  // namespace
}  // namespace tessik::font_embedding
