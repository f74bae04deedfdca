// TFiler, the common base of the component reader and writer (reader.h,
// writer.h): the value types of stored definitions, defined properties
// (the data an object stores beside its published properties, such as a
// query's "ParamData" or a memo's "Memo.UTF8W"), and the tables that let
// integer properties be stored by name ("Color = clBtnFace"). Only the
// text form of stored definitions exists here; there is no binary form.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/core/ustring.h"

namespace platform {

class TComponent;
class TPersistent;
class TReader;
class TStream;
class TWriter;
struct TTypeInfo;

// The kinds of stored values, as the class library numbers them. In the
// text form vaNull also stands for the end of a list (')', '>' or `end`).
enum TValueType : uint8_t {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaDouble,
};

// Readers and writers of defined properties. A reader proc reads exactly
// one value; a writer proc writes exactly one value. Stream procs get the
// binary data as a stream positioned at its start.
using TReaderProc = std::function<void(TReader* reader)>;
using TWriterProc = std::function<void(TWriter* writer)>;
using TStreamProc = std::function<void(TStream* stream)>;

class TFiler {
 public:
  virtual ~TFiler();
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;

  // Called from DefineProperties. Reading: when `name` is the property
  // being read, `read_data` reads its value. Writing: when `has_data`,
  // the property is written by `write_data`.
  virtual void DefineProperty(const String& name, const TReaderProc& read_data, const TWriterProc& write_data,
                              bool has_data) = 0;
  // The same for binary data, stored as hexadecimal digits.
  virtual void DefineBinaryProperty(const String& name, const TStreamProc& read_data, const TStreamProc& write_data,
                                    bool has_data) = 0;

  // The component at the top of what is being read or written.
  [[nodiscard]] TComponent* Root() const { return root_; }
  // The component that names are resolved against (the root, or an inline
  // component being read).
  [[nodiscard]] TComponent* LookupRoot() const { return lookup_root_; }
  // Writing against an ancestor is not supported; always nil.
  [[nodiscard]] TPersistent* Ancestor() const { return nullptr; }
  // When set, the writer leaves out the child components.
  [[nodiscard]] bool IgnoreChildren() const { return ignore_children_; }
  void SetIgnoreChildren(bool value) { ignore_children_ = value; }

 protected:
  TFiler();

  TComponent* root_ = nullptr;
  TComponent* lookup_root_ = nullptr;
  bool ignore_children_ = false;
};

// Integer properties whose values have names (colours, cursors, charsets)
// are stored by name when a table is registered for their type.
using TIdentToInt = bool (*)(const String& ident, int32_t& value);
using TIntToIdent = bool (*)(int32_t value, String& ident);

struct TIdentMapEntry {
  int32_t Value;
  const char* Name;
};

// Registers the conversions for the integer type `int_type` (a later
// registration for the same type replaces the earlier one).
void RegisterIntegerConsts(const TTypeInfo* int_type, TIdentToInt ident_to_int, TIntToIdent int_to_ident);
// The registered conversions for `int_type`, or nullptr.
[[nodiscard]] TIdentToInt FindIdentToInt(const TTypeInfo* int_type);
[[nodiscard]] TIntToIdent FindIntToIdent(const TTypeInfo* int_type);
// Table lookups for writing TIdentToInt and TIntToIdent functions; names
// compare without regard to ASCII case.
[[nodiscard]] bool IdentToInt(const String& ident, int32_t& value, std::span<const TIdentMapEntry> map);
[[nodiscard]] bool IntToIdent(int32_t value, String& ident, std::span<const TIdentMapEntry> map);

// Components that live outside the component being read (other windows)
// are found through these procs when a reference names them ("Form2" or
// "Form2.Button1"). The user-interface layer registers its form list.
using TFindGlobalComponent = TComponent* (*)(const String& name);
void RegisterFindGlobalComponentProc(TFindGlobalComponent proc);
void UnregisterFindGlobalComponentProc(TFindGlobalComponent proc);
// The first component a registered proc finds by that name, or nullptr.
[[nodiscard]] TComponent* FindGlobalComponent(const String& name);

}  // namespace platform
