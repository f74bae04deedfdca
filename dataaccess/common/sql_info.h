// TSQLInfo, the SQL dialect object: identifier quoting and case folding,
// name normalising, splitting of dotted object names, and the two light
// parsers that find the tables of a SELECT's FROM list (TCRTablesInfo) and
// the columns of its select list (TColumnsInfo). Also TCRFieldDesc, the
// field descriptor of driver record sets, which remembers the table a
// field comes from. Every driver command owns one TSQLInfo of its dialect.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/common/field_desc.h"
#include "platform/core/ustring.h"

namespace dataaccess {

using platform::String;

class TCRCommand;
class TSQLParser;
class TCRTablesInfo;
class TColumnsInfo;

enum TIdentCase : uint8_t { icUpper, icLower, icMixed, icMixedCaseSensitive };

struct TExtTableInfo {
  String Table;
  String Schema;
  String Catalog;
  String DBLink;
  String Synonym;
  uint8_t Flag = 0;
};
using TExtTablesInfo = std::vector<TExtTableInfo>;

class TSQLInfo {
 public:
  explicit TSQLInfo(TCRCommand* command = nullptr) : command_(command) {}
  TSQLInfo(const TSQLInfo&) = delete;
  TSQLInfo& operator=(const TSQLInfo&) = delete;
  virtual ~TSQLInfo();

  // Called by ParseColumnsInfo after a column name, with the lexeme that
  // follows it current; a dialect skips its column suffixes here.
  virtual void SkipColumnSuffix(TSQLParser& parser, int& code, String& lexem) {}
  [[nodiscard]] virtual char16_t LeftQuote() const { return u'"'; }
  [[nodiscard]] virtual char16_t RightQuote() const { return u'"'; }
  [[nodiscard]] virtual TIdentCase IdentCase() const { return icMixed; }

  // Value unchanged when it is quoted already (tested with the dialect's own
  // quotes), else wrapped in the given quotes.
  [[nodiscard]] virtual String Quote(const String& value, char16_t left_quote, char16_t right_quote) const;
  [[nodiscard]] String Quote(const String& value) const { return Quote(value, LeftQuote(), RightQuote()); }
  [[nodiscard]] String QuoteIfNeed(const String& value) const;
  [[nodiscard]] virtual String UnQuote(const String& value) const;
  [[nodiscard]] virtual bool IsQuoted(const String& value) const;
  // Whether the name holds anything but letters of the dialect's case,
  // digits, "_" and "$", starts with anything but such a letter, or is a
  // word the dialect reserves.
  [[nodiscard]] virtual bool QuotesNeeded(const String& value) const;
  // A word the server reads as SQL, not as a column or table name, where
  // it stands unquoted (the base knows none).
  [[nodiscard]] virtual bool IsReservedWord(const String&) const { return false; }

  // Every dotted part separately: case folded (unless quote_names) when
  // unquoted, then unquoted (unquote_names), quoted (quote_names), or
  // quoted exactly when its text needs it.
  [[nodiscard]] String NormalizeName(const String& value, bool quote_names = false,
                                     bool unquote_names = false) const {
    return NormalizeName(value, LeftQuote(), RightQuote(), quote_names, unquote_names);
  }
  [[nodiscard]] virtual String NormalizeName(const String& value, char16_t left_quote, char16_t right_quote,
                                             bool quote_names, bool unquote_names) const;
  // An unquoted name in the dialect's case (unchanged for mixed case).
  [[nodiscard]] virtual String FoldCase(const String& name) const;
  // Table, schema and catalog from the right of a dotted name; parts keep
  // their quotes; dots inside quotes do not split.
  virtual void SplitObjectName(const String& name, TExtTableInfo& info) const;

  // The tables of the FROM list of a SELECT (rebuilt from scratch). Needs a
  // command for its lexer (assertion failure without one).
  virtual void ParseTablesInfo(const String& sql, TCRTablesInfo* tables_info);
  // Appends the columns of the select list.
  virtual void ParseColumnsInfo(const String& sql, TColumnsInfo* columns_info);

  [[nodiscard]] TCRCommand* GetCommand() const { return command_; }
  void SetCommand(TCRCommand* value) { command_ = value; }

 private:
  TCRCommand* command_;
};

// One table of a FROM list.
class TCRTableInfo {
 public:
  explicit TCRTableInfo(TCRTablesInfo* owner) : owner_(owner) {}
  TCRTableInfo(const TCRTableInfo&) = delete;
  TCRTableInfo& operator=(const TCRTableInfo&) = delete;
  virtual ~TCRTableInfo();

  [[nodiscard]] const String& TableName() const { return table_name_; }
  void SetTableName(const String& value);
  [[nodiscard]] const String& TableAlias() const { return table_alias_; }
  void SetTableAlias(const String& value);
  [[nodiscard]] virtual String GetTableNameFull() const { return table_name_; }
  virtual void SetTableNameFull(const String& value) {}
  [[nodiscard]] bool IsView() const { return is_view_; }
  void SetIsView(bool value) { is_view_ = value; }
  // Position in the owner; -1 outside a list.
  [[nodiscard]] int Index() const { return index_; }

 private:
  friend class TCRTablesInfo;
  TCRTablesInfo* owner_;
  int index_ = -1;
  String table_name_;
  String table_alias_;
  bool is_view_ = false;
};

using TCRTableInfoClass = std::unique_ptr<TCRTableInfo> (*)(TCRTablesInfo* owner);

// The tables of a statement with lookups by name and alias. The lookups
// use two sorted indexes, rebuilt when an item's name or alias changes
// outside BeginUpdate/EndUpdate; inside an update they search linearly.
class TCRTablesInfo {
 public:
  explicit TCRTablesInfo(TCRTableInfoClass table_info_class);
  TCRTablesInfo(const TCRTablesInfo&) = delete;
  TCRTablesInfo& operator=(const TCRTablesInfo&) = delete;
  virtual ~TCRTablesInfo();

  TCRTableInfo* Add();
  void Clear();
  virtual void BeginUpdate() { ++update_count_; }
  virtual void EndUpdate();

  [[nodiscard]] int Count() const { return static_cast<int>(list_.size()); }
  // Raises Exception "List index out of bounds (%d)".
  [[nodiscard]] TCRTableInfo* Items(int index) const;
  [[nodiscard]] TCRTableInfo* operator[](int index) const { return Items(index); }
  [[nodiscard]] TCRTableInfo* FindByName(const String& table_name) const;
  [[nodiscard]] int IndexOf(const TCRTableInfo* table_info) const;
  [[nodiscard]] int IndexByName(const String& table_name) const;
  [[nodiscard]] int IndexByAlias(const String& table_alias) const;

  [[nodiscard]] bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  [[nodiscard]] TCRTableInfoClass TableInfoClass() const { return table_info_class_; }

 private:
  friend class TCRTableInfo;
  using TIndex = std::vector<std::pair<String, TCRTableInfo*>>;

  void RebuildIndex(TIndex& index, bool by_alias);
  [[nodiscard]] int Lookup(const TIndex& index, bool by_alias, const String& text) const;
  [[nodiscard]] int Compare(const String& a, const String& b) const;

  bool case_sensitive_ = false;
  std::vector<std::unique_ptr<TCRTableInfo>> list_;
  int update_count_ = 0;
  TCRTableInfoClass table_info_class_;
  TIndex name_index_;
  TIndex alias_index_;
};

// One column of a select list. An expression column has Expr set and
// neither Name nor Table.
class TColumnInfo {
 public:
  String Name;
  String Table;
  int TableIndex = -1;
  String Expr;
  String Alias;
  bool Used = false;
  bool Described = false;
  bool Required = false;
};

class TColumnsInfo {
 public:
  TColumnsInfo() = default;
  TColumnsInfo(const TColumnsInfo&) = delete;
  TColumnsInfo& operator=(const TColumnsInfo&) = delete;

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TColumnInfo* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  [[nodiscard]] TColumnInfo* operator[](int index) const { return Items(index); }
  TColumnInfo* Add(std::unique_ptr<TColumnInfo> item);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TColumnInfo>> items_;
};

// The field descriptor of driver record sets.
class TCRFieldDesc : public TFieldDesc {
 public:
  // The actual name quoted when quote_names is set or the name needs it;
  // cached per quote_names value.
  [[nodiscard]] virtual String ActualNameQuoted(const TSQLInfo& sql_info, bool quote_names);
  [[nodiscard]] virtual bool IsNational() const { return false; }

  // The table the field comes from; not owned.
  [[nodiscard]] TCRTableInfo* TableInfo() const { return table_info_; }
  void SetTableInfo(TCRTableInfo* value) { table_info_ = value; }
  [[nodiscard]] const String& DefaultExpr() const { return default_expr_; }
  void SetDefaultExpr(const String& value) { default_expr_ = value; }
  [[nodiscard]] bool IsAutoIncrement() const { return is_auto_increment_; }
  void SetIsAutoIncrement(bool value) { is_auto_increment_ = value; }

 private:
  TCRTableInfo* table_info_ = nullptr;
  String actual_name_quoted_[2];
  String default_expr_;
  bool is_auto_increment_ = false;
};

}  // namespace dataaccess
