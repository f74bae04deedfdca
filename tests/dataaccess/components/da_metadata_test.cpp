// The metadata component follows its connection's driver: a universal
// connection given another provider lists that provider's catalog kinds.
#include "dataaccess/components/da_metadata.h"

#include <gtest/gtest.h>

#include <memory>

#include "dataaccess/components/uni.h"
#include "platform/classes/string_list.h"
#include "tests/dataaccess/components/other_provider.h"

namespace uni {
namespace {

bool ListsOtherKind(TDAMetaData& md) {
  platform::TStringList kinds;
  md.GetMetaDataKinds(&kinds);
  return kinds.IndexOf(u"OtherKind") >= 0;
}

TEST(MetaDataComponent, FollowsTheConnectionsProvider) {
  const test_providers::OtherProviderRegistration other;
  TUniConnection c(nullptr);
  c.SetProviderName(u"PostgreSQL");
  TUniMetaData md(nullptr);
  md.SetConnection(&c);
  EXPECT_FALSE(ListsOtherKind(md));
  c.SetProviderName(u"OtherTest");
  EXPECT_TRUE(ListsOtherKind(md));
  c.SetProviderName(u"PostgreSQL");
  EXPECT_FALSE(ListsOtherKind(md));
}

}  // namespace
}  // namespace uni
