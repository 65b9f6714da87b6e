// The rule ids as the engine's sources write them: each well formed, each written in one file
// of the rule catalogue, so that a search for an id finds the one place that decides it, and as
// many PDF/UA-1 ids as the profile's published rule total.
#include <tessik/engine/validation_profile.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace tessik::validation {
namespace {

namespace fs = std::filesystem;

const fs::path engine_root = fs::path(TESSIK_FIXTURE_DIR) / ".." / ".." / "tessik_validation";

// The lines of `path` that may write a rule id, without their line comments, which may name
// ids as examples.
std::string code_of(const fs::path& path)
{
    static const std::regex line_comment(R"((^|\s)//.*)");
    std::ifstream in(path);
    std::string code;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"PDF") != std::string::npos) {
            code += std::regex_replace(line, line_comment, "$1");
            code += '\n';
        }
    }
    return code;
}

// Every rule id written in a source or header of the engine, with the files that write it
// (relative to the engine's folder). A bare prefix such as "PDFA1B-" is no id.
std::map<std::string, std::set<std::string>> rule_ids_in_sources()
{
    static const std::regex literal(R"re("((PDFA1A|PDFA1B|PDFUA1)-[^"]+)")re");
    std::map<std::string, std::set<std::string>> files_of;
    for (const char* folder : {"src", "include"}) {
        for (const auto& entry : fs::recursive_directory_iterator(engine_root / folder)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp")) {
                continue;
            }
            const std::string code = code_of(path);
            for (auto match = std::sregex_iterator(code.begin(), code.end(), literal); match != std::sregex_iterator();
                 ++match) {
                files_of[(*match)[1].str()].insert(fs::relative(path, engine_root).generic_string());
            }
        }
    }
    return files_of;
}

TEST(RuleIdsTest, EachIdIsWellFormedAndWrittenInOneCatalogueFile)
{
    static const std::regex well_formed("(PDFA1A|PDFA1B|PDFUA1)(-[A-Za-z0-9]+)+-[0-9]{3}");
    const auto files_of = rule_ids_in_sources();
    ASSERT_FALSE(files_of.empty());
    for (const auto& [rule_id, files] : files_of) {
        SCOPED_TRACE(rule_id);
        EXPECT_TRUE(std::regex_match(rule_id, well_formed));
        ASSERT_EQ(files.size(), 1u) << *files.begin() << ", " << *std::next(files.begin());
        // Inspections record findings; only the rule catalogue names the rules they fail.
        EXPECT_TRUE(files.begin()->starts_with("src/engine/rules_")) << *files.begin();
    }
}

TEST(RuleIdsTest, PdfuaRuleTotalCountsTheCatalogueIds)
{
    const auto files_of = rule_ids_in_sources();
    const auto pdfua_ids =
        std::ranges::count_if(files_of, [](const auto& entry) { return entry.first.starts_with("PDFUA1-"); });
    EXPECT_EQ(static_cast<std::size_t>(pdfua_ids), report::implemented_check_count(report::ValidationProfile::PdfUa1));

    // No PDF/A profile counts more rules than the catalogue writes.
    const auto pdfa_ids = static_cast<std::size_t>(files_of.size()) - static_cast<std::size_t>(pdfua_ids);
    for (const report::ValidationProfile profile : report::all_validation_profiles) {
        if (report::pdfa_part(profile)) {
            EXPECT_LE(report::implemented_check_count(profile), pdfa_ids) << report::display_name(profile);
        }
    }
}

}  // namespace
}  // namespace tessik::validation
