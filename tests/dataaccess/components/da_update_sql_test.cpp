// The update-SQL component without a server: which components may run its
// statements, what Assign copies, and objects that go away.
#include "dataaccess/components/da_update_sql.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/typinfo.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace uni {
namespace {

std::string RejectionOf(TCustomDAUpdateSQL& upd, platform::TComponent* object) {
  try {
    upd.SetInsertObject(object);
  } catch (const platform::Exception& e) {
    return platform::StringToUtf8(e.Message());
  }
  return "accepted";
}

// Each update component names the classes it accepts; the universal one
// takes only universal components.
TEST(UpdateSQL, AllowedObjects) {
  TCustomDAUpdateSQL base(nullptr);
  TUniUpdateSQL universal(nullptr);
  TCustomDASQL plain_sql(nullptr);
  TUniSQL uni_sql(nullptr);
  ZOdeDidov query(nullptr);
  platform::TComponent other(nullptr);
  struct Case {
    TCustomDAUpdateSQL* upd;
    platform::TComponent* object;
    const char* expected;
  };
  const Case cases[] = {
      {&base, &plain_sql, "accepted"},
      {&base, &query, "accepted"},
      {&base, &other, "Only TCustomDADataSet and TCustomDASQL objects are allowed in update properties"},
      {&universal, &uni_sql, "accepted"},
      {&universal, &query, "accepted"},
      {&universal, &plain_sql, "Only TCustomUniDataSet and TUniSQL objects are allowed in update properties"},
      {&universal, &other, "Only TCustomUniDataSet and TUniSQL objects are allowed in update properties"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RejectionOf(*c.upd, c.object), c.expected) << platform::StringToUtf8(c.object->ClassName());
    c.upd->SetInsertObject(nullptr);
  }
  // The dataset the component serves cannot run its statements.
  query.SetUpdateObject(&universal);
  EXPECT_EQ(RejectionOf(universal, &query),
            "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects");
  query.SetUpdateObject(nullptr);
}

// Assign copies the refresh, modify, insert and delete texts and objects and
// the dataset, not the lock ones; the copy forgets an object that is freed.
TEST(UpdateSQL, AssignAndFreedObjects) {
  ZOdeDidov query(nullptr);
  TCustomDAUpdateSQL source(nullptr);
  TCustomDAUpdateSQL target(nullptr);
  source.ModifySQL()->SetText(u"update t set a = :a");
  source.LockSQL()->SetText(u"select 1 for update");
  target.LockSQL()->SetText(u"kept");
  auto del = std::make_unique<TCustomDASQL>(nullptr);
  TCustomDASQL lock(nullptr);
  source.SetDeleteObject(del.get());
  source.SetLockObject(&lock);
  source.SetDataSet(&query);
  target.Assign(&source);
  EXPECT_EQ(target.ModifySQL()->Text(), source.ModifySQL()->Text());
  EXPECT_EQ(source.GetUpdateKindSQL(platform::ukModify), source.ModifySQL());
  EXPECT_EQ(source.GetUpdateKindSQL(platform::ukInsert), source.InsertSQL());
  EXPECT_EQ(source.GetUpdateKindSQL(platform::ukDelete), source.DeleteSQL());
  EXPECT_EQ(platform::StringToUtf8(platform::Trim(target.LockSQL()->Text())), "kept");
  EXPECT_EQ(target.LockObject(), nullptr);
  EXPECT_EQ(target.DeleteObject(), del.get());
  EXPECT_EQ(target.DataSet(), &query);

  del.reset();
  EXPECT_EQ(source.DeleteObject(), nullptr);
  EXPECT_EQ(target.DeleteObject(), nullptr);

  // A dataset that is both the component's dataset and an update object is
  // still watched as an object after the component leaves it as dataset.
  auto other = std::make_unique<ZOdeDidov>(nullptr);
  source.SetModifyObject(other.get());
  source.SetDataSet(other.get());
  source.SetDataSet(nullptr);
  other.reset();
  EXPECT_EQ(source.ModifyObject(), nullptr);
}

// What stored forms may set: the statement objects of an update component
// and the metadata component's sorting and transaction.
TEST(UpdateSQL, PublishedProperties) {
  for (const char16_t* name : {u"InsertSQL", u"LockSQL", u"InsertObject", u"ModifyObject", u"DeleteObject",
                               u"LockObject", u"RefreshObject"})
    EXPECT_TRUE(platform::IsPublishedProp(TUniUpdateSQL::StaticClass(), name)) << platform::StringToUtf8(name);
  for (const char16_t* name : {u"Active", u"Filter", u"IndexFieldNames", u"MetaDataKind", u"Restrictions",
                               u"Connection", u"Transaction"})
    EXPECT_TRUE(platform::IsPublishedProp(TUniMetaData::StaticClass(), name)) << platform::StringToUtf8(name);
  TUniMetaData md(nullptr);
  platform::SetStrProp(&md, u"IndexFieldNames", u"TABLE_NAME");
  EXPECT_EQ(md.IndexFieldNames(), u"TABLE_NAME");
}

}  // namespace
}  // namespace uni
