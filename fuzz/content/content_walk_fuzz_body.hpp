#pragma once

// The work of the content walk fuzz target, shared with the test that replays kept inputs. The
// input is up to six content streams separated by lines "%%" (a comment to the content lexer):
// the page's content, a form, two Type 3 glyph procedures, a tiling pattern and an annotation
// appearance. They are placed in a fixed one-page document whose shared resources let every
// stream reach every other one: a form that can paint itself, a Type 3 font whose glyphs can show
// text in it again, patterns, images whose masks and alternates loop, ICC-based, Separation,
// Indexed and Default colour spaces, graphics states with soft masks and property lists. The walk
// runs under two sets of small limits and must end with a summary that keeps its invariants, or
// with an error that has a message.
#include "../fuzz_check.hpp"

#include <tessik/content/content_summary.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::fuzz {

// The input cut at each "\n%%\n" into at most `count` streams; missing ones are empty.
inline std::vector<std::string_view> content_walk_streams(std::string_view data, std::size_t count)
{
    constexpr std::string_view separator = "\n%%\n";
    std::vector<std::string_view> streams;
    while (streams.size() + 1 < count) {
        const std::size_t cut = data.find(separator);
        if (cut == std::string_view::npos) {
            break;
        }
        streams.push_back(data.substr(0, cut));
        data.remove_prefix(cut + separator.size());
    }
    streams.push_back(data);
    streams.resize(count);
    return streams;
}

// The document around the streams, with a cross-reference table that matches its offsets.
inline std::string content_walk_document(std::string_view data)
{
    const std::vector<std::string_view> streams = content_walk_streams(data, 6);
    const auto stream = [](std::string_view dictionary, std::string_view bytes) {
        return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, bytes.size(), bytes);
    };
    const std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Resources 20 0 R /Contents [4 0 R [4 0 R]] "
            "/Group << /S /Transparency /CS /CS0 >> /Annots [<< /Subtype /Widget /A << /S /URI >> "
            "/AP << /N 9 0 R /D << /On 9 0 R /Off 5 0 R /Deeper << /X 9 0 R >> >> >> >> 7] >>"},
        {4, stream("", streams[0])},
        {5, stream("/Subtype /Form /Resources 20 0 R /Group << /S /Transparency /CS /CS3 >>", streams[1])},
        {6, stream("", streams[2])},
        {7, stream("/Resources 20 0 R", streams[3])},
        {8, stream("/PatternType 1 /PaintType 1 /Resources 20 0 R", streams[4])},
        {9, stream("/Resources 20 0 R", streams[5])},
        {10, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 6 0 R /b 7 0 R /c 10 0 R /d 4 0 R >> "
             "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [97 /a /b /c /d 0 /b 255 /a] >> "
             "/Resources 20 0 R >>"},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {12, stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /CS2 /SMask 13 0 R "
                    "/Mask 13 0 R /Alternates [<< /Image 12 0 R >> << /Image 13 0 R >> 5]",
                    "x")},
        {13, stream("/Subtype /Image /Width 1 /Height 1 /ImageMask true /Mask 14 0 R", "x")},
        {14, stream("/N 4 /Alternate /DeviceCMYK", "not a profile")},
        {15, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /CS2 >> >>"},
        {16, "<< /Type /ExtGState /SMask << /S /Luminosity /G 5 0 R >> /op true /OPM 1 >>"},
        {20, "<< /Font << /F1 11 0 R /T3 10 0 R /D << /Subtype /Type3 /CharProcs << /a 7 0 R >> >> >> "
             "/XObject << /X 5 0 R /Im 12 0 R /M 13 0 R /Ap 9 0 R >> /Pattern << /P 8 0 R /S 15 0 R >> "
             "/ColorSpace << /CS0 [/ICCBased 14 0 R] /CS1 /DeviceRGB "
             "/CS2 [/Separation /A /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] "
             "/N 1 >>] /CS3 [/Indexed /CS0 1 <0000000011111111>] /DefaultCMYK /CS0 /DefaultGray /DeviceGray "
             "/DefaultRGB [/Pattern /CS1] /Pat [/Pattern /CS1] >> "
             "/ExtGState << /G0 << /OP true /op true /OPM 1 /CA 0.5 /SMask /None /BM /Multiply >> /G1 16 0 R >> "
             "/Shading << /Sh << /ShadingType 2 /ColorSpace /CS3 >> >> "
             "/Properties << /P0 << /MCID 1 /Lang (en) >> /P1 << /ActualText (x) /Lang (1-) /MCID 2 >> >> >>"},
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::pair<std::uint32_t, std::size_t>> offsets;
    for (const auto& [number, body] : objects) {
        offsets.emplace_back(number, pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
    }
    const std::size_t xref = pdf.size();
    const std::uint32_t size = objects.back().first + 1;
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
    std::size_t next = 0;
    for (std::uint32_t number = 1; number < size; ++number) {
        if (next < offsets.size() && offsets[next].first == number) {
            pdf += fmt::format("{:010} 00000 n \n", offsets[next++].second);
        } else {
            pdf += "0000000000 65535 f \n";
        }
    }
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", size, xref);
    return pdf;
}

inline void check_content_summary(const content_support::ContentExecutionSummary& summary,
                                  const limits::SafetyLimits& limits)
{
    for (const auto& [key, use] : summary.xobjects) {
        require(use.key == key, "an XObject use is filed under another key");
        require(use.occurrences >= 1, "an XObject use was never reached");
        require(use.has_declared_xobject_role() || use.appearance, "an XObject use has no kind");
    }
    std::set<content_support::ResourceKey> font_keys;
    for (const auto& use : summary.fonts) {
        require(font_keys.insert(use.key).second, "two font uses share a key");
        require(use.shown_text.any_run(), "a font use has no text run");
    }
    for (const std::uint32_t page : summary.pages_with_transparency) {
        require(page == 1, "transparency on a page the document does not have");
    }
    require(summary.decoded_content_bytes <= limits.max_total_decoded_content_size,
            "more content decoded than the limit allows");
}

inline void walk_content(std::string_view data)
{
    const auto bytes = std::make_shared<const std::string>(content_walk_document(data));
    const auto document = pdf::load_document(bytes, pdf::LoadOptions{});
    require(document.has_value(), "the fixed document does not load");
    auto roomy = limits::SafetyLimits::defaults();
    roomy.max_form_invocations = 64;
    roomy.max_decoded_stream_size = 1 << 16;
    roomy.max_total_decoded_content_size = 1 << 20;
    auto tight = roomy;
    tight.max_reference_depth = 6;
    tight.max_form_invocations = 3;
    const content_support::TaggedTextLanguage tagged = {{PdfObjectId{3, 0}, 1}};
    for (const limits::SafetyLimits& limits : {roomy, tight}) {
        const auto catalog = catalog::resolve_catalog(*document, limits);
        require(catalog && *catalog, "the fixed document has no catalog");
        const auto pages = page_tree::collect_pages_outside_validation(*document, (*catalog)->dictionary, limits);
        require(pages && pages->size() == 1, "the fixed document has no page");
        content_support::DecodeCache cache;
        work_ledger::WorkLedger work(limits);
        font_embedding::ShownTextReader fonts(*document, work);
        const auto summary = content_support::execute_content(*document, *pages, cache, tagged, work, fonts);
        if (summary) {
            check_content_summary(*summary, limits);
        } else {
            require(!summary.error().message().empty(), "an error without a message");
        }
    }
}

}  // namespace tessik::fuzz
