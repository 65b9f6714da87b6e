// Loads arbitrary bytes as a PDF document and hands every dictionary that has a /Subtype to the
// font inspection as a font the content drew, once visibly and once in rendering mode 3, so
// that font dictionaries, descendant chains, descriptors and font streams all reach the scanner
// with its caches and decode limits. Limits are small so that hostile streams hit them quickly.
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/pdf/document.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace tessik;

// `extra` is a piece of the input shown again and again after the fixed text, so that codes of
// every length and long repeats reach the CMap decoding and the glyph checks.
content_support::FontUse font_use(font_embedding::ShownTextReader& reader, const pdf::IndirectObject& indirect,
                                  std::int64_t mode, const std::shared_ptr<const std::string>& extra, std::size_t repeats)
{
    content_support::FontUse use;
    use.key = content_support::ResourceKey::indirect(PdfObjectId{indirect.id.number, indirect.id.generation});
    use.object = pdf::Object(indirect.id);
    use.description = std::make_shared<const std::string>("font");
    use.rendering_mode = mode;
    use.shown_text = reader.reading(use.object);
    const auto shown = std::make_shared<const std::string>("\x01\x02 a");
    if (mode != 3) {
        use.shown_text.record_drawn(*shown);
        for (std::size_t copy = 0; copy < repeats; ++copy) {
            use.shown_text.record_drawn(*extra);
        }
    }
    use.shown_text.record_run(*shown, {});
    return use;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    const auto document = pdf::load_document(bytes, pdf::LoadOptions{});
    if (!document) {
        return 0;
    }
    const auto extra = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 7));
    const std::size_t repeats = size == 0 ? 0 : data[size - 1] % 64;
    auto limits = limits::SafetyLimits::defaults();
    limits.max_decoded_stream_size = 1 << 16;
    limits.max_total_decoded_content_size = 1 << 20;
    work_ledger::WorkLedger reading_work(limits);
    font_embedding::ShownTextReader reader(*document, reading_work);
    content_support::ContentExecutionSummary content;
    for (const pdf::IndirectObject& indirect : document->objects()) {
        const auto dictionary = indirect.object.as_dictionary();
        if (dictionary && dictionary->contains("Subtype")) {
            content.fonts.push_back(font_use(reader, indirect, content.fonts.size() % 2 == 0 ? 0 : 3, extra, repeats));
        }
    }
    work_ledger::WorkLedger work(limits);
    (void)font_embedding::inspect(*document, content, work, model::InspectionNeed::Required);
    return 0;
}
