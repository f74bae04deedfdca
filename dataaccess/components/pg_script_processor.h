// The PostgreSQL processors of the script executor and the table dump. The
// script processor differs from the base only in its lexer, which keeps a
// dollar-quoted body one lexeme. The dump processor groups tables by
// schema (one SET search_path line per change) and writes every value as a
// literal of the server's text form; a generated column is written DEFAULT
// and a table with an identity column gets OVERRIDING SYSTEM VALUE. After
// the rows of a table, each sequence it owns (serial, identity) is set to
// its last restored key; a sequence other columns' defaults read too is
// only moved forward, past its own value and the restored keys.
#pragma once

#include <set>
#include <vector>

#include "dataaccess/components/da_dump.h"
#include "dataaccess/components/da_script.h"

namespace uni {

class TPgScriptProcessor : public TDAScriptProcessor {
  PLATFORM_CLASS(TPgScriptProcessor, TDAScriptProcessor)

 public:
  using TDAScriptProcessor::TDAScriptProcessor;
  [[nodiscard]] TSQLParserClass GetParserClass() const override;
  [[nodiscard]] TSQLStreamParserClass GetStreamParserClass() const override;
};

class TCustomPgDumpProcessor : public TDADumpProcessor {
  PLATFORM_CLASS(TCustomPgDumpProcessor, TDADumpProcessor)

 public:
  using TDADumpProcessor::TDADumpProcessor;

 protected:
  void CheckQuery(const String& query) override;
  [[nodiscard]] std::unique_ptr<TCustomDADataSet> CreateQuery() override;
  void BackupData(const String& query) override;
  void BackupTable(const String& schema, const String& table, int object_count, int object_num,
                   const String& query);

 private:
  struct TTableColumns {
    std::set<const platform::TField*> generated;
    bool has_identity = false;
    // Columns whose values a sequence generates: one the table owns, or one
    // its default reads.
    struct TSequenced {
      String column;
      bool descending = false;
      // A sequence that not only this column uses: its name as the restore
      // finds it (empty: owned by the column alone).
      String shared;
    };
    std::vector<TSequenced> sequenced;
  };
  // What the catalog says of the columns of the table `q` reads.
  TTableColumns ColumnsOf(TCustomDADataSet& q);
  void AddSharedSequences(const String& table_oid, bool identity, TTableColumns& columns);

  String cur_schema_;
};

}  // namespace uni
