/*
 * Holds a single test that succeeds without checking any code.
 */
#include <gtest/gtest.h>
TEST(Classes, Placeholder) { SUCCEED(); }
