// Composite row types and values. TPgRowType describes a composite type
// from the catalog (through the metadata object) in the record store's
// terms; TPgRow holds one value in a buffer laid out like a record (the
// attributes at their offsets, then one null byte each, 255 for null),
// with value objects for its complex attributes, and converts itself to
// and from the server's composite text form.
#pragma once

#include <cstdint>

#include "dataaccess/common/shared_object.h"
#include "platform/core/variant.h"

namespace pg {

using platform::String;
using platform::Variant;

class TPgSQLConnection;
class TPgSQLTypes;

class TPgAttribute : public dataaccess::TAttribute {
 public:
  [[nodiscard]] int32_t TypeOID() const { return type_oid_; }
  void SetTypeOID(int32_t value) { type_oid_ = value; }
  [[nodiscard]] int32_t TypeModifier() const { return type_modifier_; }
  void SetTypeModifier(int32_t value) { type_modifier_ = value; }

 private:
  int32_t type_oid_ = 0;
  int32_t type_modifier_ = -1;
};

class TPgRowType : public dataaccess::TObjectType {
 public:
  // False (the type unchanged) when no composite type has that name or id.
  bool Describe(TPgSQLConnection* connection, const String& type_name);
  bool Describe(TPgSQLConnection* connection, int32_t type_oid);
  // Whether the catalog still has the attributes described (names, types
  // and modifiers, nested rows current); false for a dropped type.
  // Read on `connection`; nested rows are looked up in `types`.
  [[nodiscard]] bool IsCurrent(TPgSQLConnection* connection, TPgSQLTypes& types);

  [[nodiscard]] int32_t TypeOID() const { return type_oid_; }
  [[nodiscard]] int32_t TableOID() const { return table_oid_; }
  [[nodiscard]] int BufferSize() const { return buffer_size_; }
  // Whether its values travel in the text form: an attribute held as a
  // string has a binary form other than its text (uuid, jsonb, inet, an
  // array, a point with geometrics off), here or in a nested row.
  [[nodiscard]] bool NeedsTextForm() const { return needs_text_form_; }
  [[nodiscard]] const char* ClassName() const override { return "TPgRowType"; }

 private:
  bool DescribeByRestrictions(TPgSQLConnection* connection, const String& restrictions);
  void ReadAttributes(TPgSQLConnection* connection);
  void AddAttribute(TPgSQLConnection* connection, const String& name, int32_t type_oid, int32_t type_modifier);

  int32_t type_oid_ = 0;
  int32_t table_oid_ = 0;
  int buffer_size_ = 0;
  bool needs_text_form_ = false;
};

class TPgRow : public dataaccess::TDBObject {
 public:
  explicit TPgRow(TPgRowType* row_type = nullptr);
  ~TPgRow() override;

  [[nodiscard]] TPgRowType* RowType() const { return static_cast<TPgRowType*>(ObjectType()); }
  // A different type frees the buffer.
  void SetRowType(TPgRowType* value);
  // Allocated on first use: data zero, every attribute null, the complex
  // attributes' objects made.
  [[nodiscard]] uint8_t* Buffer();
  [[nodiscard]] bool HasBuffer() const { return buffer_ != nullptr; }
  void FreeBuffer();

  void GetAttributeValue(const String& name, void*& value_buf, bool& is_blank, bool& native_buffer) override;
  void SetAttributeValue(const String& name, const void* value_buf) override;
  [[nodiscard]] bool GetAttrIsNull(const String& name) override;
  void SetAttrIsNull(const String& name, bool value);
  // With allow_object a complex attribute gives its object's reference as
  // an integer handle is not provided: the object's text is given instead.
  [[nodiscard]] Variant AttrValue(const String& name);
  void SetAttrValue(const String& name, const Variant& value);
  // Same row type (an internal error otherwise); values and objects copied.
  void Assign(const TPgRow& source);
  // The server's composite text: (a,"b c",) ...
  [[nodiscard]] String AsString();
  // Raises EConvertError "Invalid ROW string" for text of another form.
  // Attributes the text leaves out are null; with `exact` (the server's
  // own text) a count other than the type's means the type changed.
  void SetAsString(const String& value, bool exact = false);
  // The object of a complex attribute.
  [[nodiscard]] dataaccess::TSharedObject* AttrObject(const dataaccess::TAttribute& attribute);
  [[nodiscard]] uint8_t& NullByte(const dataaccess::TAttribute& attribute);

  [[nodiscard]] const char* ClassName() const override { return "TPgRow"; }

 private:
  void CheckRowType() const;
  // The attribute of a top-level name; a dotted path leads into a nested row.
  [[nodiscard]] TPgRow* Resolve(const String& name, String& rest);

  uint8_t* buffer_ = nullptr;
};

// Whether a code is a complex attribute (its value an object of its own).
[[nodiscard]] bool IsComplexAttribute(dataaccess::TDataTypeCode code);

}  // namespace pg
