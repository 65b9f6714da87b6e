// The XObject and graphics inspections over a document of n image XObjects and n graphics states,
// all used by the content (summaries filled as the content walk fills them), each image a small
// JP2 header: the time per object should not grow with n.
#include <tessik/content/graphics.hpp>
#include <tessik/content/xobject.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessik;

struct Fixture {
    pdf::Document document;
    content_support::ContentExecutionSummary content;
};

// Object numbers interleave the two kinds: for each index the image is object 2 * index + 1 and
// its graphics state 2 * index + 2, so a count of 1000 gives images 1, 3, ... 1999 and states 2,
// 4, ... 2000. The loop that fills the summary relies on the same numbering to find them again.
Fixture fixture(std::uint32_t count)
{
    // The length is passed explicitly because the bytes begin with NUL; built from the bare
    // literal, the string would be empty.
    const std::string jp2("\x00\x00\x00\x1Ejp2h\x00\x00\x00\x16ihdr\x00\x00\x00\x08\x00\x00\x00\x08\x00\x03\x07\x07\x00\x00",
                          30);
    test::PdfBuilder builder;
    builder.header();
    for (std::uint32_t index = 0; index < count; ++index) {
        builder.stream(2 * index + 1, 0, "/Type /XObject /Subtype /Image /BitsPerComponent 8 /Filter /JPXDecode", jp2);
        builder.object(2 * index + 2, 0, "<< /Type /ExtGState /CA 0.5 /BM /Normal /HT << /HalftoneType 1 >> >>");
    }
    // /Size is one more than the highest object number, 2 * count, since object 0 counts too.
    builder.xref_table(fmt::format("<< /Size {} >>", 2 * count + 1));
    auto document = pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{});
    Fixture out{std::move(*document), {}};
    for (std::uint32_t index = 0; index < count; ++index) {
        const auto image = content_support::ResourceKey::indirect({2 * index + 1, 0});
        content_support::XObjectUse use{.key = image, .object = *out.document.find({2 * index + 1, 0})};
        use.record(content_support::XObjectUseKind::Painted);
        out.content.xobjects.emplace(image, use);
        out.content.extgstates.add(content_support::ExtGStateUse{PdfObjectId{2 * index + 2, 0},
                                                                 *out.document.find({2 * index + 2, 0})});
    }
    return out;
}

void BM_XObjectAndGraphicsInspections(benchmark::State& state)
{
    const Fixture input = fixture(static_cast<std::uint32_t>(state.range(0)));
    const auto limits = limits::SafetyLimits::defaults();
    for (auto _ : state) {
        // A new ledger each round, so that work counted in one round does not carry over into the
        // next.
        work_ledger::WorkLedger work(limits);
        auto xobjects = xobject::inspect(input.document, input.content, work, model::InspectionNeed::Required);
        auto graphics = graphics::inspect(input.document, input.content, {}, limits);
        benchmark::DoNotOptimize(xobjects);
        benchmark::DoNotOptimize(graphics);
    }
    // One item is an image together with its graphics state, so a level items-per-second figure
    // between the two sizes means linear cost.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XObjectAndGraphicsInspections)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
