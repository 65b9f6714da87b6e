// Full validation of large documents against `qpdf --check` on the same files in the same run,
// with the peak resident memory of each (every run is a child process, so each peak is its own).
//
// Files, each made or found at start and skipped when its tools or sources are missing:
// - about 1,000 pages of text through Ghostscript (a man page typeset twelve times with groff and
//   converted with ps2pdf), plain and as PDF/A-2b;
// - the largest PDF manuals that the installed TeX Live documentation holds;
// - a page painting, four times, a 32 MB form of "0 g" operators stored without compression: the
//   content path must stream its operations to stay within 3 x file size + 32 MB;
// - 1,000 compressed pages each showing the same 200 words with one font: the content summary
//   keeps what the font checks read of the text (its distinct codes), not the text, to stay
//   within 3 x file size + 32 MB (bench/text/text_memory.py measures long text documents in a
//   Python process);
// - 5,000 pages with 18 link annotations each, the annotations packed into object streams (about
//   100,000 objects in 5.7 MB): a check that fails on every annotation must not keep a finding
//   per annotation.
//
// Not a Google Benchmark loop: each run forks, so the figures are printed as a table.
#include <tessik/engine/validation.hpp>

#include "generated_document.hpp"
#include "pdf_builder.hpp"
#include "temporary_directory.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;
    double peak_megabytes = 0;
    bool succeeded = false;
};

// Runs a program in a child process; its wall time and peak resident memory.
Run in_child(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // A fresh process: its peak memory is the validation's own, not that of this one.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return {};
    }
    return Run{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               static_cast<double>(usage.ru_maxrss) / 1024.0,
               // qpdf exits with 3 for warnings: it still read everything.
               WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)};
}

// The fastest of a few runs, with the largest peak seen.
Run best_of(int runs, const std::vector<std::string>& arguments)
{
    Run best{1e30, 0, true};
    for (int run = 0; run < runs; ++run) {
        const Run one = in_child(arguments);
        best.seconds = std::min(best.seconds, one.seconds);
        best.peak_megabytes = std::max(best.peak_megabytes, one.peak_megabytes);
        best.succeeded = best.succeeded && one.succeeded;
    }
    return best;
}

bool validates(const fs::path& path)
{
    const tessik::validation::ValidationOptions options{.limits = tessik::limits::SafetyLimits::defaults(),
                                                        .profile = tessik::report::ValidationProfile::PdfA2b};
    return tessik::validation::validate_pdf(path, options).has_value();
}

// Runs a shell command quietly; redirections inside it still apply.
bool shell(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0; }

std::vector<fs::path> ghostscript_text(const fs::path& directory)
{
    const fs::path ps = directory / "text.ps";
    const std::string typeset = fmt::format(
        "for i in $(seq 12); do zcat /usr/share/man/man1/bash.1.gz; done | groff -man -Tps > '{}'", ps.string());
    if (!shell(typeset)) {
        return {};
    }
    std::vector<fs::path> made;
    const fs::path plain = directory / "gs-text-1000.pdf";
    if (shell(fmt::format("ps2pdf '{}' '{}'", ps.string(), plain.string()))) {
        made.push_back(plain);
    }
    const fs::path pdfa = directory / "gs-text-1000-pdfa2b.pdf";
    if (shell(fmt::format("gs -q -dBATCH -dNOPAUSE -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB "
                          "-sDEVICE=pdfwrite -o '{}' '{}'",
                          pdfa.string(), ps.string()))) {
        made.push_back(pdfa);
    }
    return made;
}

// The largest PDF files under the TeX Live documentation.
std::vector<fs::path> installed_manuals(std::size_t count)
{
    std::vector<std::pair<std::uintmax_t, fs::path>> found;
    std::error_code error;
    for (const char* root : {"/usr/share/doc/texlive-doc", "/usr/share/texmf/doc"}) {
        for (auto entry = fs::recursive_directory_iterator(root, error); !error && entry != fs::recursive_directory_iterator();
             entry.increment(error)) {
            if (entry->is_regular_file(error) && entry->path().extension() == ".pdf") {
                found.emplace_back(entry->file_size(error), entry->path());
            }
        }
    }
    std::ranges::sort(found, std::greater<>());
    std::vector<fs::path> largest;
    for (std::size_t index = 0; index < std::min(count, found.size()); ++index) {
        largest.push_back(found[index].second);
    }
    return largest;
}

fs::path repeated_gray_form(const tessik::test::TemporaryDirectory& directory)
{
    std::string form;
    form.reserve(std::size_t{32} << 20);
    while (form.size() < (std::size_t{32} << 20)) {
        form += "0 g\n";
    }
    std::string page;
    for (int paint = 0; paint < 4; ++paint) {
        page += "/Fm0 Do\n";
    }
    return directory.write(
        "gray-form-32mb.pdf", tessik::test::PdfBuilder()
                  .header()
                  .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                  .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                  .object(3, 0,
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                          "/Resources << /XObject << /Fm0 5 0 R >> >> >>")
                  .stream(4, 0, "", page)
                  .stream(5, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", form)
                  .xref_table("<< /Size 6 /Root 1 0 R >>")
                  .build());
}

fs::path repeated_word_pages(const tessik::test::TemporaryDirectory& directory)
{
    constexpr std::uint32_t page_count = 1000;
    constexpr int words_per_page = 200;
    std::string content = "BT /F1 10 Tf 72 720 Td\n";
    for (int word = 0; word < words_per_page; ++word) {
        content += fmt::format("(word{}) Tj 0 -3 Td\n", word);
    }
    content += "ET\n";
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    std::string kids;
    for (std::uint32_t page = 0; page < page_count; ++page) {
        kids += fmt::format("{} 0 R ", 4 + 2 * page);
    }
    tessik::test::PdfBuilder::StreamOptions compressed;
    compressed.flate = true;
    tessik::test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count))
        .object(3, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::uint32_t page = 0; page < page_count; ++page) {
        const std::uint32_t number = 4 + 2 * page;
        builder
            .object(number, 0,
                    fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                                "/Resources << /Font << /F1 3 0 R >> >> >>",
                                number + 1))
            .stream(number + 1, 0, "", content, compressed);
    }
    return directory.write("word-pages-1000.pdf",
                           builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", 4 + 2 * page_count)).build());
}

}  // namespace

// Arguments: the number of runs of each measurement (3 by default), then any further files to
// measure beside the built-in ones (such as bench/real/make_libreoffice_sections.py writes). With
// "--validate FILE" the program validates that one file and exits: 0 when a report came out; with
// "--write-generated DIRECTORY" it writes the files it generates there and exits (for measuring
// them in a Python process with bench/text/text_memory.py --files).
int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--validate") {
        return validates(argv[2]) ? 0 : 1;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--write-generated") {
        // The generated files only, kept in the directory given (for measuring them elsewhere).
        const tessik::test::TemporaryDirectory directory("tessik-large-documents");
        for (const fs::path& file : {repeated_gray_form(directory), repeated_word_pages(directory),
                                     directory.write("objstm-links-5000.pdf", tessik::test::generated_document(true))}) {
            fs::copy_file(file, fs::path(argv[2]) / file.filename(), fs::copy_options::overwrite_existing);
        }
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const tessik::test::TemporaryDirectory directory("tessik-large-documents");
    std::vector<fs::path> files = ghostscript_text(directory.path());
    for (const fs::path& manual : installed_manuals(3)) {
        files.push_back(manual);
    }
    files.push_back(repeated_gray_form(directory));
    files.push_back(repeated_word_pages(directory));
    files.push_back(directory.write("objstm-links-5000.pdf", tessik::test::generated_document(true)));
    for (int argument = 2; argument < argc; ++argument) {
        files.emplace_back(argv[argument]);
    }

    const bool have_qpdf = shell("command -v qpdf");
    fmt::print("{:<28} {:>8} {:>10} {:>10} {:>7} {:>10} {:>10} {:>10}\n", "file", "MB", "tessik s", "qpdf s",
               "ratio", "peak MB", "budget MB", "qpdf MB");
    for (const fs::path& file : files) {
        const double megabytes = static_cast<double>(fs::file_size(file)) / (1 << 20);
        const Run tessik = best_of(runs, {"/proc/self/exe", "--validate", file.string()});
        const Run qpdf = have_qpdf ? best_of(runs, {"qpdf", "--check", file.string()}) : Run{};
        fmt::print("{:<28} {:>8.1f} {:>10.3f} {:>10.3f} {:>6.2f}x {:>10.1f} {:>10.1f} {:>10}{}\n",
                   file.filename().string().substr(0, 28), megabytes, tessik.seconds, qpdf.seconds,
                   have_qpdf ? qpdf.seconds / tessik.seconds : 0.0, tessik.peak_megabytes, 3 * megabytes + 32,
                   have_qpdf ? fmt::format("{:.1f}", qpdf.peak_megabytes) : "-", tessik.succeeded ? "" : "  (failed)");
    }
    return 0;
}
