/*
 * Holds one empty test, which passes once it compiles and links.
 */
#include <gtest/gtest.h>
TEST(Tmp, Tmp) {}
