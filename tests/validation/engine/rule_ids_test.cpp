// The rule ids as the engine's sources write them: each well formed, each written in one file
// of the rule catalogue, so that a search for an id finds the one place that decides it, and as
// many PDF/UA-1 ids as the profile's published rule total.
#include <tessik/engine/validation_profile.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

namespace fs = std::filesystem;

const fs::path engine_root = fs::path(TESSIK_FIXTURE_DIR) / ".." / ".." / "tessik_validation";

// Plain string scanning rather than <regex>: g++ 12 warns falsely inside <regex> at -O2.
constexpr std::array<std::string_view, 3> prefixes{"PDFA1A-", "PDFA1B-", "PDFUA1-"};

// The line without a comment that starts at its beginning or after white space ("http://" in a
// string stays).
std::string_view without_line_comment(std::string_view line)
{
    for (auto slashes = line.find("//"); slashes != std::string_view::npos; slashes = line.find("//", slashes + 1)) {
        if (slashes == 0 || std::isspace(static_cast<unsigned char>(line[slashes - 1]))) {
            return line.substr(0, slashes);
        }
    }
    return line;
}

// The lines of `path` that may write a rule id, without their line comments, which may name
// ids as examples.
std::string code_of(const fs::path& path)
{
    std::ifstream in(path);
    std::string code;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"PDF") != std::string::npos) {
            code += without_line_comment(line);
            code += '\n';
        }
    }
    return code;
}

// The rule ids that `code` writes as string literals: a prefix and at least one more byte
// between double quotes.
std::vector<std::string> rule_id_literals(std::string_view code)
{
    std::vector<std::string> ids;
    for (auto quote = code.find('"'); quote != std::string_view::npos;) {
        const auto text = code.substr(quote + 1);
        const bool prefixed = std::ranges::any_of(prefixes, [&](std::string_view prefix) { return text.starts_with(prefix); });
        const auto closing = text.find('"');
        if (prefixed && closing != std::string_view::npos && closing > prefixes[0].size()) {
            ids.emplace_back(text.substr(0, closing));
            quote = code.find('"', quote + 1 + closing + 1);
        } else {
            quote = code.find('"', quote + 1);
        }
    }
    return ids;
}

// A prefix, one or more segments of letters and digits, and a final segment of three digits.
bool is_well_formed(std::string_view rule_id)
{
    const auto prefix = std::ranges::find_if(prefixes, [&](std::string_view p) { return rule_id.starts_with(p); });
    if (prefix == prefixes.end()) {
        return false;
    }
    rule_id.remove_prefix(prefix->size());
    const auto last_dash = rule_id.rfind('-');
    if (last_dash == std::string_view::npos || rule_id.size() - last_dash - 1 != 3) {
        return false;
    }
    const auto digits = rule_id.substr(last_dash + 1);
    const auto segments = rule_id.substr(0, last_dash);
    const auto is_alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (!std::ranges::all_of(digits, is_digit) || segments.empty() || segments.front() == '-' ||
        segments.back() == '-' || segments.find("--") != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(segments, [&](char c) { return c == '-' || is_alnum(c); });
}

// Every rule id written in a source or header of the engine, with the files that write it
// (relative to the engine's folder). A bare prefix such as "PDFA1B-" is no id.
std::map<std::string, std::set<std::string>> rule_ids_in_sources()
{
    std::map<std::string, std::set<std::string>> files_of;
    for (const char* folder : {"src", "include"}) {
        for (const auto& entry : fs::recursive_directory_iterator(engine_root / folder)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp")) {
                continue;
            }
            const std::string code = code_of(path);
            for (const std::string& rule_id : rule_id_literals(code)) {
                files_of[rule_id].insert(fs::relative(path, engine_root).generic_string());
            }
        }
    }
    return files_of;
}

TEST(RuleIdsTest, TheScannerReadsIdsAsWritten)
{
    EXPECT_EQ(rule_id_literals(R"(f("PDFA1B-") + "PDFUA1-X-001", "PDFA1A-Y" "x")"),
              (std::vector<std::string>{"PDFUA1-X-001", "PDFA1A-Y"}));
    EXPECT_EQ(without_line_comment(R"(a = "http://x"; // "PDFA1B-A-001")"), R"(a = "http://x"; )");
    for (const std::string_view good : {"PDFA1B-FONT-001", "PDFUA1-A-B2-010"}) {
        EXPECT_TRUE(is_well_formed(good)) << good;
    }
    for (const std::string_view bad : {"PDFA1B-001", "PDFA2B-A-001", "PDFA1B-A--001", "PDFA1B-A-01", "PDFA1B-A_B-001"}) {
        EXPECT_FALSE(is_well_formed(bad)) << bad;
    }
}

TEST(RuleIdsTest, EachIdIsWellFormedAndWrittenInOneCatalogueFile)
{
    const auto files_of = rule_ids_in_sources();
    ASSERT_FALSE(files_of.empty());
    for (const auto& [rule_id, files] : files_of) {
        SCOPED_TRACE(rule_id);
        EXPECT_TRUE(is_well_formed(rule_id));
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
