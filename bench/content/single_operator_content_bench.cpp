// Content of one operator filling the default decoded total (seven streams of 32 MiB on one page,
// each the same operator again and again), validated whole, beside a plain decode and tokenize
// of the same streams: inflating them, cutting out inline images and cutting the rest into
// operations, which every validation of them must do at least. Both are timed in CPU time of the
// process, whatever threads the validation uses. The counter `ratio` is the validation's time
// over the plain one's: an operator that resolves, records or describes something again on each
// repeat shows as a large multiple. bench/hostile/family_operators.py makes the same files for
// the module as it ships.
//
// A form painted again and again stops at max_form_invocations, so its validation ends early
// with that limit: its ratio stays far below one.
#include <tessik/content/content_lexer.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/spare_buffers.hpp>
#include <tessik/work_ledger.hpp>

#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace {

using namespace tessik;

constexpr std::size_t stream_cap = std::size_t{32} << 20;  // max_decoded_stream_size by default
constexpr std::uint32_t streams = 7;                        // 224 MiB: within the default total of 256 MiB
constexpr std::uint32_t first_stream = 20;

struct Operator {
    std::string_view name;
    std::string_view unit;  // one repeat, as it fills the streams
};

constexpr std::array<Operator, 12> operators = {{
    {"do-image", "/Im0 Do\n"},
    {"do-form", "/Fm0 Do\n"},
    {"sh", "/Sh0 sh\n"},
    {"inline-image", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI\n"},
    {"cs-scn", "/CS0 cs 1 scn\n"},
    {"gs", "/GS0 gs\n"},
    {"tf-tj", "/F1 12 Tf (Hi) Tj\n"},
    {"bdc-emc", "/P <</MCID 0>> BDC EMC\n"},
    {"q-Q", "q Q\n"},
    {"re-f", "0 0 10 10 re f\n"},
    // Beyond the common ones: a shading pattern selected again, a named property list with /Lang.
    {"scn-shading-pattern", "/Pattern cs /P0 scn\n"},
    {"bdc-named-properties", "/P /MC0 BDC EMC\n"},
}};

// The page's resources, each operator's among them.
std::string document_of(std::string_view unit)
{
    std::string content;
    content.reserve(stream_cap);
    while (content.size() + unit.size() <= stream_cap) {
        content += unit;
    }
    std::string contents = "[";
    for (std::uint32_t stream = 0; stream < streams; ++stream) {
        contents += fmt::format("{} 0 R ", first_stream + stream);
    }
    contents += "]";
    test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents +
                    " /Resources << /XObject << /Im0 6 0 R /Fm0 7 0 R >> /Shading << /Sh0 8 0 R >> "
                    "/Font << /F1 9 0 R >> /ExtGState << /GS0 10 0 R >> /ColorSpace << /CS0 11 0 R >> "
                    "/Pattern << /P0 12 0 R >> /Properties << /MC0 13 0 R >> >> >>")
        .stream(6, 0, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                "\x80")
        .stream(7, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 5 5 re f")
        .object(8, 0,
                "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>")
        .object(9, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .object(10, 0, "<< /Type /ExtGState /LW 1 /op false >>")
        .object(11, 0, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]")
        .object(12, 0, "<< /PatternType 2 /Shading 8 0 R >>")
        .object(13, 0, "<< /Lang (en-US) /MCID 0 >>");
    test::PdfBuilder::StreamOptions flate;
    flate.flate = true;
    for (std::uint32_t stream = 0; stream < streams; ++stream) {
        builder.stream(first_stream + stream, 0, "", content, flate);
    }
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", first_stream + streams));
    return builder.build();
}

const std::shared_ptr<const std::string>& input(const Operator& op)
{
    static std::map<std::string_view, std::shared_ptr<const std::string>> made;
    auto [entry, inserted] = made.try_emplace(op.name);
    if (inserted) {
        entry->second = std::make_shared<const std::string>(document_of(op.unit));
    }
    return entry->second;
}

// Inflates every stream of the page and cuts it into operations; the operations seen. Its buffers
// are reused from call to call, as a validation reuses them from stream to stream.
std::size_t decode_and_tokenize(const std::shared_ptr<const std::string>& bytes)
{
    const auto document = pdf::load_document(bytes, pdf::LoadOptions{});
    if (!document) {
        return 0;
    }
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    std::size_t operations = 0;
    static pdf::ContentDecoder decoder;
    for (std::uint32_t stream = 0; stream < streams; ++stream) {
        const pdf::Object* object = document->find(pdf::ObjectId{first_stream + stream, 0});
        if (object == nullptr) {
            continue;
        }
        auto decoded = content_support::decode_content_stream(*document, *object, work);
        if (!decoded) {
            continue;
        }
        const content_support::ContentBytes cut =
            content_support::cut_inline_images(*decoded, [](const content_support::InlineImage&) { return true; });
        if (!decoder.start(cut.view())) {
            continue;
        }
        for (auto batch = decoder.next_batch(); !batch.empty(); batch = decoder.next_batch()) {
            operations += batch.size();
        }
        pdf::spare_buffers::give(std::move(*decoded));
    }
    return operations;
}

// CPU time of the whole process, every thread included.
double process_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_SingleOperatorContent(benchmark::State& state, const Operator& op, report::ValidationProfile profile)
{
    const std::shared_ptr<const std::string>& bytes = input(op);
    double validating = 0;
    double plain = 0;
    std::size_t operations = 0;
    bool limited = false;
    decode_and_tokenize(bytes);  // its buffers made, as the validation finds its own
    for (auto _ : state) {
        double start = process_seconds();
        operations = decode_and_tokenize(bytes);
        plain += process_seconds() - start;
        start = process_seconds();
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto report = validation::validate_bytes_with_mode(bytes, profile, work,
                                                                 validation::ValidationMode::Exhaustive);
        const double seconds = process_seconds() - start;
        validating += seconds;
        limited = !report.has_value();
        state.SetIterationTime(seconds);
    }
    state.counters["operations"] = static_cast<double>(operations);
    state.counters["plain_s"] = plain / static_cast<double>(state.iterations());
    state.counters["ratio"] = validating / plain;
    state.counters["limit_hit"] = limited ? 1 : 0;
}

void register_benchmarks()
{
    for (const Operator& op : operators) {
        for (const auto& [profile, name] : {std::pair{report::ValidationProfile::PdfA2b, "2b"},
                                            std::pair{report::ValidationProfile::PdfUa1, "ua1"}}) {
            benchmark::RegisterBenchmark(fmt::format("BM_SingleOperatorContent/{}/{}", op.name, name).c_str(),
                                         BM_SingleOperatorContent, op, profile)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

const bool registered = (register_benchmarks(), true);

}  // namespace
