/*
 * Checks that -v writes its CRLF-ended version to standard error only.
 */
#include "harness.h"

#include <gtest/gtest.h>

TEST(Smoke, VersionOnStandardError)
{
    ST_RUN r = runsorvik({"-v"}, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Sorvik version 1.21\r\n");
    EXPECT_EQ(r.status, 0);
}
