// Validations of different files on 1 to 8 threads at once: every thread takes the next of the
// real-document fixtures in turn, so the rate at 8 threads over the rate at 1 shows how well
// independent validations share the machine (nothing is shared between them but the process).
#include <tessik/engine/validation.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::shared_ptr<const std::string>> real_documents()
{
    std::vector<std::shared_ptr<const std::string>> documents;
    for (const auto& entry : std::filesystem::directory_iterator(TESSIK_FIXTURE_DIR "/real")) {
        if (entry.path().extension() == ".pdf") {
            std::ifstream in(entry.path(), std::ios::binary);
            documents.push_back(std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                                    std::istreambuf_iterator<char>()));
        }
    }
    return documents;
}

void BM_ValidateDifferentFilesPerThread(benchmark::State& state)
{
    static const std::vector<std::shared_ptr<const std::string>> documents = real_documents();
    const tessik::validation::ValidationOptions options{.limits = tessik::limits::SafetyLimits::defaults(),
                                                        .profile = tessik::report::ValidationProfile::PdfA2b};
    std::size_t next = static_cast<std::size_t>(state.thread_index());
    for (auto _ : state) {
        auto report = tessik::validation::validate_pdf_bytes(documents[next % documents.size()], options);
        benchmark::DoNotOptimize(report);
        next += static_cast<std::size_t>(state.threads());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateDifferentFilesPerThread)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
