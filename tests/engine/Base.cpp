/*
 * Checks that a default Base reports error code zero and that a copy keeps the original's nonzero
 * error code.
 */
#include <gtest/gtest.h>

#include "Base.h"

namespace {

// Failing sets its error in the constructor, so the copy test has a nonzero code to carry over.
class Failing : public Base
{
public:
    explicit Failing(int code) { setError(code); }
};

} // namespace

TEST(Base, ErrorCodeStartsAtZeroAndIsCopied)
{
    EXPECT_EQ(Base().getError(), 0);
    const Failing failed(3);
    const Base copy(failed);
    EXPECT_EQ(copy.getError(), 3);
}
