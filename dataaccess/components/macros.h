// TMacro and TMacros: named pieces of text that an SQL text refers to as
// "&name". Scan finds the names of a text (keeping values already set),
// Expand replaces the references with the values. SQL components and
// datasets own one collection each and treat their SQL as changed when a
// macro changes (TMacrosOwner).
#pragma once

#include "dataaccess/components/sql_clauses.h"
#include "platform/classes/collection.h"
#include "platform/core/datetime.h"

namespace platform {
class TStream;
}

namespace uni {

class TMacro;

// What an owner of a macro collection does when a macro changes (outside
// BeginUpdate/EndUpdate). `macro` is nil for a change of the whole collection.
class TMacrosOwner {
 public:
  virtual ~TMacrosOwner() = default;
  virtual void MacroChanged(TMacro* macro) = 0;
};

class TMacro : public platform::TCollectionItem {
  PLATFORM_CLASS(TMacro, platform::TCollectionItem)

 public:
  explicit TMacro(platform::TCollection* collection);

  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] const String& Value() const { return value_; }
  // Notifies the owner when the text differs.
  void SetValue(const String& value);
  [[nodiscard]] bool Active() const { return active_; }
  void SetActive(bool value);

  // The value trimmed, without one leading and one trailing single quote.
  [[nodiscard]] String AsString() const;
  // Stores the text between single quotes (quotes inside are not doubled).
  void SetAsString(const String& value);
  [[nodiscard]] int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  [[nodiscard]] double AsFloat() const;
  void SetAsFloat(double value);
  [[nodiscard]] platform::TDateTime AsDateTime() const;
  void SetAsDateTime(platform::TDateTime value);

  void Assign(platform::TPersistent* source) override;
  [[nodiscard]] String GetDisplayName() const override;

 private:
  friend class TMacros;  // the legacy reader sets values without notifying

  String name_;
  String value_;
  bool active_ = true;
};

class TMacros : public platform::TCollection {
  PLATFORM_CLASS(TMacros, platform::TCollection)

 public:
  // `owner` is told of changes when it is a TMacrosOwner; its name prefixes
  // the lookup error when it is a component.
  explicit TMacros(platform::TPersistent* owner = nullptr);

  [[nodiscard]] platform::TPersistent* GetOwner() const override { return owner_; }
  [[nodiscard]] TMacro* Items(int index) const;

  // The names referred to in `sql`, in order of first appearance, keeping
  // the values of macros already here; untouched when nothing differs.
  void Scan(const String& sql);
  // Replaces each reference with its macro's value; a reference to no macro
  // of the collection is left out.
  void Expand(String& sql) const;
  // For each macro of `value`, the macro of the same name here takes it.
  void AssignValues(const TMacros* value);
  // Same names (exactly), values and active flags in the same order.
  [[nodiscard]] bool IsEqual(const TMacros* value) const;
  // The first macro of that name (case ignored), or nullptr.
  [[nodiscard]] TMacro* FindMacro(const String& name) const;
  // Raises EDatabaseError "Macro %s not found".
  [[nodiscard]] TMacro* MacroByName(const String& name) const;
  void SetParserClass(TSQLParserClass value) { parser_class_ = value; }
  [[nodiscard]] TSQLParserClass ParserClass() const { return parser_class_; }
  // The value of an active macro, else empty text.
  [[nodiscard]] virtual String GetMacroValue(const TMacro* macro) const;

  // Tells the owner (unless inside BeginUpdate) that `macro` changed.
  void NotifyOwner(TMacro* macro);

 protected:
  void AssignTo(platform::TPersistent* dest) override;
  // The legacy binary "Data" property, read only.
  void DefineProperties(platform::TFiler* filer) override;
  void Update(platform::TCollectionItem* item) override;

 private:
  void ReadBinaryData(platform::TStream* stream);

  platform::TPersistent* owner_;
  TSQLParserClass parser_class_ = CreateBaseSQLParser;
};

}  // namespace uni
