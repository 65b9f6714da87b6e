#include <tessik/object_id.hpp>

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace tessik::model {
namespace {

// Object ids order by number first, so a larger generation never outranks a larger number.
TEST(PdfObjectIdTest, OrdersByNumberThenGeneration)
{
    EXPECT_LT((PdfObjectId{1, 65535}), (PdfObjectId{2, 0}));
    EXPECT_LT((PdfObjectId{7, 0}), (PdfObjectId{7, 1}));
    EXPECT_EQ((PdfObjectId{7, 1}), (PdfObjectId{7, 1}));
    EXPECT_NE((PdfObjectId{7, 1}), (PdfObjectId{1, 7}));

    const std::map<PdfObjectId, int> ordered = {{{3, 0}, 0}, {{1, 2}, 1}, {{1, 0}, 2}};
    EXPECT_EQ(ordered.begin()->first, (PdfObjectId{1, 0}));
    EXPECT_EQ(ordered.rbegin()->first, (PdfObjectId{3, 0}));
}

// Swapped fields and the largest values must stay distinct keys of a hash set.
TEST(PdfObjectIdTest, HashesDistinctIdsApart)
{
    const std::unordered_set<PdfObjectId> ids = {
        {1, 7}, {7, 1}, {0, 0}, {4294967295u, 65535}, {4294967295u, 0}, {0, 65535}};
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_TRUE(ids.contains(PdfObjectId{7, 1}));
}

}  // namespace
}  // namespace tessik::model
