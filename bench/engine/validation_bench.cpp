// End-to-end validation of large generated documents (about 100,000 objects on 5,000 pages):
// reading the file, preparation, raw syntax, every inspection, the rules and the report. When
// qpdf is installed, `qpdf --check` of the same files runs in the same process as a yardstick
// for reading and checking the whole object graph; compare the times of the pairs.
#include <tessik/engine/validation.hpp>

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "generated_document.hpp"
#include "temporary_directory.hpp"

namespace {

using tessik::test::generated_document;

// The generated files, written once per process and removed at exit.
class GeneratedFiles {
public:
    GeneratedFiles()
    {
        directory_.write("classic.pdf", generated_document(false));
        directory_.write("packed.pdf", generated_document(true));
    }

    std::filesystem::path classic() const { return directory_.path() / "classic.pdf"; }
    std::filesystem::path packed() const { return directory_.path() / "packed.pdf"; }

private:
    tessik::test::TemporaryDirectory directory_{"tessik_validation_bench"};
};

const GeneratedFiles& files()
{
    static const GeneratedFiles generated;
    return generated;
}

void validate(benchmark::State& state, const std::filesystem::path& path)
{
    const tessik::validation::ValidationOptions options{.limits = tessik::limits::SafetyLimits::defaults(),
                                                        .profile = tessik::report::ValidationProfile::PdfA2b};
    for (auto _ : state) {
        auto report = tessik::validation::validate_pdf(path, options);
        if (!report) {
            state.SkipWithError(report.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(report->failures.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

bool qpdf_available() { return std::system("command -v qpdf >/dev/null 2>&1") == 0; }

void qpdf_check(benchmark::State& state, const std::filesystem::path& path)
{
    if (!qpdf_available()) {
        state.SkipWithError("qpdf is not installed");
        return;
    }
    const std::string command = "qpdf --check '" + path.string() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        // qpdf exits with 0 for a clean file and 3 for warnings; both mean it read everything.
        const int status = std::system(command.c_str());
        if (status == -1 || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
            state.SkipWithError("qpdf --check failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void BM_ValidateClassicTable(benchmark::State& state) { validate(state, files().classic()); }
void BM_QpdfCheckClassicTable(benchmark::State& state) { qpdf_check(state, files().classic()); }
void BM_ValidateObjectStreams(benchmark::State& state) { validate(state, files().packed()); }
void BM_QpdfCheckObjectStreams(benchmark::State& state) { qpdf_check(state, files().packed()); }

BENCHMARK(BM_ValidateClassicTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfCheckClassicTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfCheckObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
