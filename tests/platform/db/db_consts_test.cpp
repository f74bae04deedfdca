#include "platform/db/db_consts.h"

#include <gtest/gtest.h>

#include "platform/classes/component.h"

namespace platform {
namespace {

// Stored definitions and drivers depend on these ordinals.
TEST(FieldType, OrdinalsAreFixed) {
  EXPECT_EQ(0, ftUnknown);
  EXPECT_EQ(14, ftAutoInc);
  EXPECT_EQ(24, ftWideString);
  EXPECT_EQ(25, ftLargeint);
  EXPECT_EQ(37, ftFMTBcd);
  EXPECT_EQ(39, ftWideMemo);
  EXPECT_EQ(42, ftLongWord);
  EXPECT_EQ(51, ftSingle);
  EXPECT_EQ(u"SmallInt", FieldTypeName(ftSmallint));
  EXPECT_EQ(u"FMTBcd", FieldTypeName(ftFMTBcd));
}

}  // namespace
}  // namespace platform
