// TWriter: writes components in the text form of stored definitions, the
// form TReader reads (see reader.h for an example). A component is written
// as `object Name: TClass`, then the published properties whose values are
// stored and differ from their defaults, its defined properties, and the
// children its GetChildren lists, then `end`, each level indented by two
// blanks. Omitted: ordinals equal to their declared default, floats equal
// to 0, empty strings, nil references and unassigned events, Unassigned
// variants, properties whose stored test says no. Collections are always
// written (`<>` when empty).
//
// Strings are quoted runs of printable ASCII characters; the quote, control
// characters and every character above '~' are written as #nnn codes (one
// per UTF-16 unit), and a string is cut with " +" after every 64 source
// characters. Floats take the shortest text that reads back to the same
// value of their type, always with a '.' or an exponent. Binary data is
// written as hexadecimal digits, 32 bytes per line. Lines end with LF.
//
// Writing against an ancestor (inherited forms) is not supported: every
// component is written in full.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/filer.h"
#include "platform/core/types.h"

namespace platform {

class TCollection;
class Variant;
struct TPropInfo;

class TWriter : public TFiler {
 public:
  // Collects the text in memory (see Text).
  TWriter();
  // Writes the text to `stream` as it goes; FlushBuffer (called at the end
  // of WriteRootComponent) writes what is left.
  explicit TWriter(TStream& stream);
  ~TWriter() override;

  void DefineProperty(const String& name, const TReaderProc& read_data, const TWriterProc& write_data,
                      bool has_data) override;
  void DefineBinaryProperty(const String& name, const TStreamProc& read_data, const TStreamProc& write_data,
                            bool has_data) override;

  // --- Components

  // Writes `root` with its children; names are written relative to it.
  void WriteRootComponent(TComponent* root);
  // WriteRootComponent when `ancestor` is nil; an ancestor raises EFilerError.
  void WriteDescendent(TComponent* root, TComponent* ancestor);
  // Writes one component entry (through its WriteState).
  void WriteComponent(TComponent* component);
  // The entry of `instance`: header, properties, children, `end`. The base
  // TComponent::WriteState calls it.
  void WriteData(TComponent* instance);
  // The stored published properties of `instance`, then its defined ones.
  void WriteProperties(TPersistent* instance);
  // Starts a `Name = value` line; the value written next completes it.
  void WritePropName(const String& name);

  // --- Values

  void WriteListBegin();
  void WriteListEnd();
  void WriteString(const String& value);
  void WriteWideString(const String& value) { WriteString(value); }
  void WriteInteger(int64_t value);
  void WriteBoolean(bool value);
  void WriteChar(char16_t value);
  // Raise EWriteError for infinities and NaN, which have no text form.
  void WriteFloat(Extended value);
  void WriteDouble(double value);
  void WriteSingle(float value);
  void WriteCurrency(Currency value);
  void WriteDate(TDateTime value) { WriteDouble(value); }
  void WriteIdent(const String& ident);
  // Unassigned as nil, Null, booleans, integers, floats, currency and dates
  // as floats followed by their kind letter ("12.5c", "45000.75d"), strings;
  // any other type raises EWriteError.
  void WriteVariant(const Variant& value);
  // `[a, b]` over the element names of the set type.
  void WriteSet(const TTypeInfo* set_type, uint32_t value);
  void WriteBinary(const void* data, size_t size);
  // `< item ... end ... >`: every item's stored properties.
  void WriteCollection(TCollection* collection);

  // The text written so far (the in-memory writer).
  [[nodiscard]] String Text() const;
  // Passes the text written so far to the stream (the stream writer).
  void FlushBuffer();

 private:
  enum class Context : uint8_t { Properties, List, Collection };

  void WriteProperty(TPersistent* instance, const TPropInfo* prop);
  void WriteClassProperty(TPersistent* instance, const TPropInfo* prop);
  bool BeginValue();
  void StartLine(int level);
  // `kind`: the letter that marks a Variant's currency or date, or 0.
  void WriteFloatText(const char* text, size_t length, char kind = 0);
  void WriteCurrencyText(Currency value, char kind);
  [[nodiscard]] String ComponentReference(TComponent* component) const;

  TStream* stream_ = nullptr;
  std::string out_;  // the text is ASCII: everything else is written as codes
  std::string prop_path_;
  std::vector<Context> contexts_;
  int level_ = 0;
  bool value_pending_ = false;
  bool stream_started_ = false;  // text has gone to the stream already
};

// The text form of `component` with its children.
[[nodiscard]] String ComponentToObjectText(TComponent* component);
// The text form of `component` written to `stream` (UTF-8, which here is ASCII).
void WriteComponentToStream(TStream& stream, TComponent* component);

}  // namespace platform
