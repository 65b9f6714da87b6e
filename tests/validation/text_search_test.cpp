#include <tessik/text_search.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tessik::text_search {
namespace {

TEST(TextSearchTest, FindsTheFirstPlaceAtOrAfterTheStart)
{
    const std::string run = std::string(1 << 20, 'x') + "\nxref\n";
    const std::string sparse_after_run =
        std::string(64, 'x') + std::string(20000, 'a') + "x" + std::string(9, 'a') + "xref";
    struct Case {
        std::string_view bytes;
        std::string_view text;
        std::size_t from;
        std::size_t found;
    };
    const Case cases[] = {
        {"xref", "xref", 0, 0},
        {"a xref xref", "xref", 3, 7},
        {"a xref xref", "xref", 8, std::string_view::npos},
        {"xrexref", "xref", 0, 3},  // a near miss just before the match
        {"aaab", "aab", 0, 1},      // the match overlaps the attempt before it
        {"xre", "xref", 0, std::string_view::npos},
        {"xref", "xref", 4, std::string_view::npos},
        {"xref", "xref", 9, std::string_view::npos},  // a start past the end
        {run, "xref", 0, run.size() - 5},             // after a long run of the text's first byte
        {run, "xrefx", 0, std::string_view::npos},
        {sparse_after_run, "xref", 0, sparse_after_run.size() - 4},  // the search leaves the run's windows
    };
    for (const Case& search : cases) {
        EXPECT_EQ(find(search.bytes, search.text, search.from), search.found)
            << search.text << " from " << search.from << " in " << search.bytes.substr(0, 20);
    }
}

// Over a long run of the text's first byte the search goes in windows: a match is found wherever it
// lies against their edges.
TEST(TextSearchTest, FindsAMatchAcrossTheEdgesOfItsWindows)
{
    for (std::size_t run = 4000; run < 4200; ++run) {
        const std::string bytes = std::string(run, 'x') + "xref" + std::string(run % 7, 'x');
        EXPECT_EQ(find(bytes, "xref"), run) << run;
        EXPECT_EQ(find(bytes, "xref", run + 1), std::string_view::npos) << run;
    }
}

}  // namespace
}  // namespace tessik::text_search
