// Real files from the producers installed here run through the content walk without findings
// that ordinary output should not give. Each case is skipped when its tool is missing.
#include <tessik/content/content_support.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include "temporary_directory.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tessik::content_support {
namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a PDF with the command (which writes `pdf`) and walks its content.
void expect_clean_walk(const std::string& command, const std::filesystem::path& pdf)
{
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(pdf)) {
        GTEST_SKIP() << "could not run: " << command;
    }
    const auto limits = limits::SafetyLimits::defaults();
    auto document = pdf::load_document(std::make_shared<const std::string>(read_file(pdf)), pdf::LoadOptions{});
    ASSERT_TRUE(document.has_value());
    const auto catalog = catalog::resolve_catalog(*document, limits);
    ASSERT_TRUE(catalog && *catalog);
    const auto pages = page_tree::collect_pages(*document, (*catalog)->dictionary, limits);
    ASSERT_TRUE(pages.has_value() && !pages->empty());
    DecodeCache cache;
    const auto summary = execute_content(*document, *pages, cache, {}, limits);
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_FALSE(summary->fonts.empty());
    EXPECT_GT(summary->decoded_content_bytes, 0u);
    EXPECT_TRUE(summary->undefined_operators.empty());
    EXPECT_TRUE(summary->invalid_rendering_intents.empty());
    EXPECT_TRUE(summary->inherited_resources.empty());
    EXPECT_TRUE(summary->excessive_graphics_state_nesting.empty());
    EXPECT_TRUE(summary->icc_cmyk_overprint.empty());
}

TEST(ContentRealFilesTest, GhostscriptOutput)
{
    const test::TemporaryDirectory dir("tessik-walk-gs");
    const auto pdf = dir.path() / "man.pdf";
    expect_clean_walk(fmt::format("zcat /usr/share/man/man1/ls.1.gz | groff -man -Tps > '{0}/man.ps' 2>/dev/null && "
                                  "ps2pdf '{0}/man.ps' '{1}' > /dev/null 2>&1",
                                  dir.path().string(), pdf.string()),
                      pdf);
}

TEST(ContentRealFilesTest, LibreOfficeOutput)
{
    const test::TemporaryDirectory dir("tessik-walk-lo");
    expect_clean_walk(fmt::format("cp /usr/share/common-licenses/GPL-3 '{0}/GPL-3.txt' && "
                                  "HOME='{0}' soffice --headless --convert-to pdf --outdir '{0}' '{0}/GPL-3.txt' "
                                  "> /dev/null 2>&1",
                                  dir.path().string()),
                      dir.path() / "GPL-3.pdf");
}

}  // namespace
}  // namespace tessik::content_support
