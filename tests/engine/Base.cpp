#include <gtest/gtest.h>

#include "Base.h"

TEST(Base, ErrorCodeStartsAtZeroAndIsCopied)
{
    Base base;
    EXPECT_EQ(base.getError(), 0);
    base.setError(3);
    Base copy(base);
    EXPECT_EQ(copy.getError(), 3);
}
