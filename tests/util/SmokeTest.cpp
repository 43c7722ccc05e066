/*
 * Checks that kolmar::maybeRead turns the text "42" into 42.
 */
#include <gtest/gtest.h>
#include "Kolmar/Util.h"
TEST(UtilSmoke, Reads) { EXPECT_EQ(kolmar::maybeRead("42"), 42); }
