/*
 * Checks that the library links and completes a bare name with its extension.
 */
#include "testutil.h"
TEST(Smoke, Builds) { EXPECT_STREQ(ZBLFIXF("NEWSTEXT", "dbf"), "NEWSTEXT.dbf"); }
