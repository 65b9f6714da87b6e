// Whole validations, under the default limits, of small files that repeat one form or one glyph
// procedure: the cost of a repeat must not grow with the operators it repeats. The argument
// turns the replay of repeated content off (0) or on (1), so that one run shows both.
//
//   FormOfOperatorsPaintedOften/ops     one form of `ops` RG operators painted 10,000 times
//   GlyphProcedureShownOften            one glyph of 100,000 operators shown 1,000 times
//   FormAtStreamCap/paints              a form inflating to the per-stream cap, painted 1 or 10,000 times
//   Letterhead/with_form                5,000 pages, each with or without one 100 KB letterhead form
//   FormUnderDeepMarkedContent          a small form painted 10,000 times inside 100,000 open sequences
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_nested.hpp>
#include <tessik/intake/document_summary.hpp>

#include "pdf_builder.hpp"
#include "repeated_documents.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace tessik;

using bench::repeated;

const test::PdfBuilder::StreamOptions flate = bench::flate_options();

// A one-page document whose page (object 3) shows `page_content` with `resources`; the caller
// writes objects from 5 on.
template <typename Extra>
std::shared_ptr<const std::string> one_page(std::string_view resources, const std::string& page_content, Extra extra)
{
    test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources {} /Contents 4 0 R >>",
                                  resources))
        .stream(4, 0, "", page_content, flate);
    extra(builder);
    builder.xref_table("<< /Size 6 /Root 1 0 R >>");
    return std::make_shared<const std::string>(builder.build());
}

std::shared_ptr<const std::string> form_painted(std::size_t paints, const std::string& form_content)
{
    return one_page("<< /XObject << /Fm0 5 0 R >> >>", repeated("/Fm0 Do\n", paints), [&](test::PdfBuilder& builder) {
        builder.stream(5, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", form_content, flate);
    });
}

std::shared_ptr<const std::string> glyph_shown(std::size_t shows, std::size_t operators)
{
    return one_page("<< /Font << /F1 5 0 R >> >>", "BT /F1 1 Tf\n" + repeated("(a) Tj\n", shows) + "ET\n",
                    [&](test::PdfBuilder& builder) {
                        builder.object(5, 0,
                                       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
                                       " /CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >>"
                                       " /FirstChar 97 /LastChar 97 /Widths [1] >>");
                        builder.stream(6, 0, "", "1 0 d0\n" + repeated("1 0 0 RG\n", operators), flate);
                    });
}

// Pages with resources of their own, as producers write them; each paints the letterhead form
// (whose resources are its own) when asked, and shows a line of its own.
std::shared_ptr<const std::string> letterhead_document(std::size_t pages, bool with_form)
{
    std::string letterhead;
    for (std::size_t line = 0; letterhead.size() < 100 * 1024; ++line) {
        letterhead += fmt::format("BT /F1 9 Tf 10 {} Td (Letterhead line {} of the firm) Tj ET\n", line % 700, line);
        letterhead += fmt::format("0.{} 0 0 RG 10 {} m 500 {} l S\n", line % 10, line % 700, line % 700);
    }
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t page = 0; page < pages; ++page) {
        kids += fmt::format("{} 0 R ", 10 + 2 * page);
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
    builder.object(3, 0, "<< /Font << /F1 5 0 R >> >>");
    builder.stream(4, 0, "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources 3 0 R", letterhead, flate);
    builder.object(5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t page = 0; page < pages; ++page) {
        const std::uint32_t number = static_cast<std::uint32_t>(10 + 2 * page);
        builder.object(number, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >>"
                                   " /XObject << /Lh 4 0 R >> /ExtGState << /G{} << /CA 1 >> >> >> /Contents {} 0 R >>",
                                   page, number + 1));
        builder.stream(number + 1, 0, "",
                       fmt::format("{}BT /F1 12 Tf 100 400 Td (Letter {}) Tj ET\n", with_form ? "/Lh Do\n" : "", page));
    }
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", 10 + 2 * pages));
    return std::make_shared<const std::string>(builder.build());
}

using bench::validate;

void BM_FormOfOperatorsPaintedOften(benchmark::State& state)
{
    const auto bytes = form_painted(10000, repeated("1 0 0 RG\n", static_cast<std::size_t>(state.range(0))));
    validate(state, bytes, state.range(1) != 0);
}
BENCHMARK(BM_FormOfOperatorsPaintedOften)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_GlyphProcedureShownOften(benchmark::State& state)
{
    validate(state, glyph_shown(1000, 100000), state.range(0) != 0);
}
BENCHMARK(BM_GlyphProcedureShownOften)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FormAtStreamCap(benchmark::State& state)
{
    const std::size_t cap = limits::SafetyLimits::defaults().max_decoded_stream_size;
    const std::string_view operation = "1 0 0 RG\n";
    const auto bytes = form_painted(static_cast<std::size_t>(state.range(0)), repeated(operation, cap / operation.size()));
    validate(state, bytes, state.range(1) != 0);
}
BENCHMARK(BM_FormAtStreamCap)->ArgsProduct({{1, 10000}, {1}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Letterhead(benchmark::State& state)
{
    validate(state, letterhead_document(5000, state.range(0) != 0), state.range(1) != 0);
}
BENCHMARK(BM_Letterhead)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FormUnderDeepMarkedContent(benchmark::State& state)
{
    const auto bytes = one_page("<< /XObject << /Fm0 5 0 R >> >>",
                                repeated("/P BMC\n", 100000) + repeated("/Fm0 Do\n", 10000), [&](test::PdfBuilder& builder) {
                                    builder.stream(5, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g EMC /P BMC",
                                                   flate);
                                });
    validate(state, bytes, state.range(0) != 0);
}
BENCHMARK(BM_FormUnderDeepMarkedContent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
