#pragma once

// What the benchmarks of repeated content build their small files from.
#include "pdf_builder.hpp"

#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_nested.hpp>

#include <benchmark/benchmark.h>

#include <memory>

#include <cstddef>
#include <string>
#include <string_view>

namespace tessik::bench {

// `text` written `count` times over.
inline std::string repeated(std::string_view text, std::size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        result += text;
    }
    return result;
}

// Streams are Flate-compressed, as a sender would write them, so that a file stays small
// however many operators its streams repeat.
inline test::PdfBuilder::StreamOptions flate_options()
{
    test::PdfBuilder::StreamOptions options;
    options.flate = true;
    return options;
}

// Whole PDF/A-2b validations of `bytes` under `limits`, one per round, with the replay of
// repeated content on or off. Answers what the last round's ledger counted (every round does
// the same work).
inline work_ledger::WorkCounts validate(benchmark::State& state, const std::shared_ptr<const std::string>& bytes,
                                       bool remember = true,
                                       const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const auto profile = report::ValidationProfile::PdfA2b;
    work_ledger::WorkCounts counted;
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits);
        const work_ledger::DocumentMemo memo(work, remember);
        auto preparation = model::PdfDocument::prepare_for_validation(bytes, work);
        if (!preparation) {
            state.SkipWithError(preparation.error().message().c_str());
            return counted;
        }
        const model::InspectionPlan plan = model::InspectionPlan::for_profile(profile);
        validation::NestedValidations nesting;
        validation::NestedFileChecker embedded_files(nesting, work);
        auto inspected = model::into_inspections(std::move(*preparation), *bytes, work, plan, embedded_files);
        if (!inspected) {
            state.SkipWithError(inspected.error().message().c_str());
            return counted;
        }
        auto report = validation::validate_document(std::move(inspected->document), std::move(inspected->inspections),
                                                    profile, validation::ValidationMode::Exhaustive);
        benchmark::DoNotOptimize(report);
        counted = work.counts();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes->size());
    return counted;
}

}  // namespace tessik::bench
