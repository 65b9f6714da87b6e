#include <tessik/text_search.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tessik::text_search {
namespace {

TEST(TextSearchTest, FindsTheFirstPlaceAtOrAfterTheStart)
{
    const std::string run = std::string(1 << 20, 'x') + "\nxref\n";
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
    };
    for (const Case& search : cases) {
        EXPECT_EQ(find(search.bytes, search.text, search.from), search.found)
            << search.text << " from " << search.from << " in " << search.bytes.substr(0, 20);
    }
}

}  // namespace
}  // namespace tessik::text_search
