// Loads arbitrary bytes as a PDF document and reads every dictionary as a simple font and as a
// CIDFont: encodings, Type 3 glyph names, TrueType encoding facts, /W and /DW, /CIDToGIDMap and
// /CIDSystemInfo. Aborts when the widths index disagrees with a plain first-match scan of the
// groups, or when the Type 3 names are not sorted and distinct.
#include <tessik/fonts/cid_fonts.hpp>
#include <tessik/fonts/cid_widths.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/text_encoding.hpp>
#include <tessik/pdf/document.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

namespace {

using namespace tessik;

// The width the groups give by scanning them in order, as the widths are defined.
std::optional<double> scanned_width(const font_embedding::CidWidths& widths, std::uint16_t cid)
{
    for (const auto& group : widths.groups()) {
        if (const auto* singles = std::get_if<font_embedding::WGroup::Singles>(&group.value)) {
            if (cid >= singles->first && std::size_t{cid} - singles->first < singles->widths->size()) {
                return (*singles->widths)[cid - singles->first];
            }
        } else {
            const auto& range = std::get<font_embedding::WGroup::Range>(group.value);
            if (cid >= range.first && cid <= range.last) {
                return range.width;
            }
        }
    }
    return widths.truncated() ? std::nullopt : widths.default_width();
}

PdfResult<bool> no_unicode_cmap(const font_embedding::DescriptorStream&) { return false; }

void read_font_entries(const pdf::Document& document, const pdf::Dictionary& font, const limits::SafetyLimits& limits)
{
    work_ledger::WorkLedger work(limits);
    (void)font_embedding::simple_font_encoding(document, font, work);
    (void)font_embedding::truetype_encoding(document, font, limits, no_unicode_cmap);
    (void)font_embedding::font_text_encoding(document, font, work);
    (void)font_embedding::cid_system_info(document, font, limits);
    const auto names = font_embedding::type3_glyph_names(document, font, "\x00\x01 AZaz\x80\xFF", work);
    if (names && (!std::ranges::is_sorted(*names) || std::ranges::adjacent_find(*names) != names->end())) {
        std::abort();
    }
    if (const pdf::Object* map = font.find("CIDToGIDMap")) {
        (void)font_embedding::resolve_cid_to_gid_map(document, *map, work);
    }
    const auto widths = font_embedding::parse_cid_widths(document, font, work);
    if (!widths) {
        return;
    }
    for (std::uint32_t cid = 0; cid < 65536; cid += cid < 512 ? 1 : 251) {
        if (widths->width_for(static_cast<std::uint16_t>(cid)) != scanned_width(*widths, static_cast<std::uint16_t>(cid))) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    const auto document = pdf::load_document(bytes, pdf::LoadOptions{.strict = false, .max_decoded_size = 1 << 20});
    if (!document) {
        return 0;
    }
    auto limits = limits::SafetyLimits::defaults();
    limits.max_decoded_stream_size = 1 << 20;
    for (const auto& object : document->objects()) {
        if (const auto font = object.object.as_dictionary()) {
            read_font_entries(*document, *font, limits);
        }
    }
    return 0;
}
