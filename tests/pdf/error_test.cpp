/*
 * Checks that errors compare by kind: with the same message, two errors match only if their kinds
 * do.
 */
#include <tessik/pdf/error.hpp>

#include <gtest/gtest.h>

namespace tessik::pdf {
namespace {

TEST(ReaderErrorTest, KindsCompareByValue)
{
    EXPECT_EQ((Error{ErrorKind::DecodeLimit, "x"}), (Error{ErrorKind::DecodeLimit, "x"}));
    EXPECT_NE((Error{ErrorKind::DecodeLimit, "x"}), (Error{ErrorKind::DecodeFailure, "x"}));
}

}  // namespace
}  // namespace tessik::pdf
