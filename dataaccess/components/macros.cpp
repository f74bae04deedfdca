/*
 * Walks an SQL text lexeme by lexeme and, at each macro character the parser accepts, reads a
 * name: Scan collects the names into the collection, Expand writes the text out again with values
 * in their place. Both use ReadReference, so they agree on what a reference is. Expand adds no
 * macros, so a name has to be in the collection, usually through an earlier Scan, before its value
 * can appear. Changes made through the value and active setters travel from the macro to its
 * collection and on to the owner.
 */
#include "dataaccess/components/macros.h"

#include <algorithm>
#include <vector>

#include "dataaccess/common/sql_parser.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"

namespace uni {

using dataaccess::lxIdentifier;
using dataaccess::lxNumber;
using dataaccess::TSQLParser;
using platform::TCollectionItem;
using platform::TPersistent;

PLATFORM_CLASS_INFO(TMacro) {
  c.Property<&TMacro::name_, &TMacro::SetName>("Name");
  c.Property<&TMacro::value_, &TMacro::SetValue>("Value");
  c.Property<&TMacro::active_, &TMacro::SetActive>("Active").Default(true);
}

PLATFORM_CLASS_INFO(TMacros) {}

namespace {

// Lexeme codes from here up are keywords and are accepted as macro names. The PostgreSQL parser's
// FOR has code 111, for example, so "&for" refers to a macro named "for".
constexpr int kFirstKeyword = 100;
constexpr size_t kMaxLegacyLength = 1000;

// A macro reference starting at the current lexeme of `parser`: the name
// read after the macro character, or empty when there is none. When there
// is none, `next_lexem` is the lexeme read after the macro character: it
// belongs to the text (so "&&" is one character followed by another, never
// a reference). After a numeric name, `next_code` and `next_lexem` hold the
// lexeme read behind it when `pending` is set: it is examined afresh.
struct Reference {
  String name;
  int next_code = 0;
  String next_lexem;
  bool pending = false;
};

bool IsMacroStart(const TSQLParser& parser, int code, const String& lexem) {
  return lexem.size() == 1 && lexem[0] == MacroChar && parser.IsMacroAllowed(code);
}

// Reads at least one lexeme past the macro character. For "&1+2" the name is "1", and the "+"
// already read is handed back as pending because the parser cannot step back.
Reference ReadReference(TSQLParser& parser) {
  Reference ref;
  String lexem;
  const int code = parser.GetNext(lexem);
  const bool number = code == lxNumber && parser.IsNumericMacroNameAllowed();
  if (code != lxIdentifier && code < kFirstKeyword && !number) {
    ref.next_code = code;
    ref.next_lexem = lexem;
    return ref;
  }
  ref.name = lexem;
  if (number) {
    // A name such as 1abc: the identifier directly behind the digits.
    const int64_t end = parser.CurrPos();
    String tail;
    const int tail_code = parser.GetNext(tail);
    // The tail joins the name just when it starts where the digits ended.
    if ((tail_code == lxIdentifier || tail_code >= kFirstKeyword) && parser.PrevPos() == end) {
      ref.name += tail;
    } else {
      ref.next_code = tail_code;
      ref.next_lexem = tail;
      ref.pending = true;
    }
  }
  return ref;
}

// Blanks must arrive as lexemes because Expand rebuilds the text from them: without them "a b"
// would come out as "ab". Upper-casing is off so that names and text keep their spelling.
// quoted_strings is true for Expand, which writes string lexemes back, and false for Scan, which
// discards them.
std::unique_ptr<TSQLParser> MakeParser(TSQLParserClass parser_class, const String& sql, bool quoted_strings) {
  std::unique_ptr<TSQLParser> parser = parser_class(sql);
  parser->SetOmitBlank(false);
  parser->SetUppered(false);
  parser->SetQuotedString(quoted_strings);
  return parser;
}

String Unquoted(const String& value) {
  String s = platform::Trim(value);
  if (!s.empty() && s.front() == u'\'') s.erase(0, 1);
  // Tested for empty again because a value of one lone quote has already lost it above.
  if (!s.empty() && s.back() == u'\'') s.pop_back();
  return s;
}

}  // namespace

// ---- TMacro ----------------------------------------------------------------------------

TMacro::TMacro(platform::TCollection* collection) : TCollectionItem(collection) {}

void TMacro::SetValue(const String& value) {
  // An equal value returns early, so the owner does not treat its SQL as changed for nothing.
  if (value == value_) return;
  value_ = value;
  if (auto* macros = dynamic_cast<TMacros*>(Collection())) macros->NotifyOwner(this);
}

void TMacro::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (auto* macros = dynamic_cast<TMacros*>(Collection())) macros->NotifyOwner(this);
}

String TMacro::AsString() const { return Unquoted(value_); }
void TMacro::SetAsString(const String& value) { SetValue(u"'" + value + u"'"); }
// Parses the raw text, quotes included, so it pairs with SetAsInteger. After SetAsString(u"5") the
// value is '5' with its quotes, and StrToInt receives all three characters.
int32_t TMacro::AsInteger() const { return platform::StrToInt(value_); }
void TMacro::SetAsInteger(int32_t value) { SetValue(platform::IntToStr(value)); }
double TMacro::AsFloat() const { return static_cast<double>(platform::StrToFloat(value_)); }
void TMacro::SetAsFloat(double value) { SetValue(platform::FloatToStr(value)); }
platform::TDateTime TMacro::AsDateTime() const { return platform::StrToDateTime(Unquoted(value_)); }
void TMacro::SetAsDateTime(platform::TDateTime value) { SetValue(u"'" + platform::DateTimeToStr(value) + u"'"); }

// Copies the fields directly, name included, without the owner notification that SetValue and
// SetActive give.
void TMacro::Assign(TPersistent* source) {
  if (auto* macro = dynamic_cast<TMacro*>(source)) {
    name_ = macro->name_;
    value_ = macro->value_;
    active_ = macro->active_;
    return;
  }
  TCollectionItem::Assign(source);
}

String TMacro::GetDisplayName() const { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }

// ---- TMacros ---------------------------------------------------------------------------

TMacros::TMacros(TPersistent* owner) : TCollection(TMacro::StaticClass()), owner_(owner) {}

TMacro* TMacros::Items(int index) const { return static_cast<TMacro*>(TCollection::Items(index)); }

void TMacros::Scan(const String& sql) {
  if (sql.find(MacroChar) == String::npos) {
    Clear();
    return;
  }
  // Collected in a list without an owner, so nobody is notified while it is being filled.
  TMacros found(nullptr);
  std::unique_ptr<TSQLParser> parser = MakeParser(parser_class_, sql, false);
  String lexem;
  int code = parser->GetNext(lexem);
  while (code != dataaccess::lxEnd) {
    if (!IsMacroStart(*parser, code, lexem)) {
      code = parser->GetNext(lexem);
      continue;
    }
    Reference ref = ReadReference(*parser);
    // The macro character was the last thing in the text, so there is nothing left to read.
    if (ref.name.empty() && ref.next_code == dataaccess::lxEnd) break;
    // FindMacro ignores case, so "&Tab" followed by "&tab" gives one macro under the first
    // spelling. A macro already in the collection also keeps its own spelling, since Assign copies
    // its name.
    if (!ref.name.empty() && !found.FindMacro(ref.name)) {
      auto* macro = static_cast<TMacro*>(found.Add());
      if (TMacro* old = FindMacro(ref.name))
        macro->Assign(old);
      else
        macro->SetName(ref.name);
    }
    // The lexeme behind a numeric name may itself start a reference: in "&1&2" the second "&" is
    // pending, and skipping it would lose macro 2.
    if (ref.pending) {
      code = ref.next_code;
      lexem = ref.next_lexem;
    } else {
      code = parser->GetNext(lexem);
    }
  }
  // Assigning just on a difference spares the owner a change when the text still names the same
  // macros.
  if (!IsEqual(&found)) Assign(&found);
}

void TMacros::Expand(String& sql) const {
  std::unique_ptr<TSQLParser> parser = MakeParser(parser_class_, sql, true);
  String result;
  String lexem;
  int code = parser->GetNext(lexem);
  while (code != dataaccess::lxEnd) {
    if (!IsMacroStart(*parser, code, lexem)) {
      result += lexem;
      code = parser->GetNext(lexem);
      continue;
    }
    Reference ref = ReadReference(*parser);
    if (ref.name.empty()) {
      result += lexem;  // the macro character and the lexeme after it
      result += ref.next_lexem;
    } else if (const TMacro* macro = FindMacro(ref.name)) {
      // The value goes in as it stands and is not searched again: if macro a holds "&b", the
      // result contains "&b".
      result += GetMacroValue(macro);
    }
    if (ref.pending) {
      code = ref.next_code;
      lexem = ref.next_lexem;
    } else {
      code = parser->GetNext(lexem);
    }
  }
  // Replaced after the whole text has been read, so an exception on the way leaves the caller's
  // text as it was.
  sql = result;
}

void TMacros::AssignValues(const TMacros* value) {
  for (int i = 0; i < value->Count(); ++i) {
    TMacro* source = value->Items(i);
    // Takes the active flag and the spelling of the name along with the value. Macros here without
    // a counterpart stay as they are.
    if (TMacro* macro = FindMacro(source->Name())) macro->Assign(source);
  }
}

bool TMacros::IsEqual(const TMacros* value) const {
  if (value == this) return true;
  if (value->Count() != Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TMacro* a = Items(i);
    const TMacro* b = value->Items(i);
    if (a->Name() != b->Name() || a->Value() != b->Value() || a->Active() != b->Active()) return false;
  }
  return true;
}

TMacro* TMacros::FindMacro(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (platform::AnsiSameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TMacro* TMacros::MacroByName(const String& name) const {
  TMacro* macro = FindMacro(name);
  // DatabaseError raises, so callers need not test the result for null.
  if (!macro) platform::DatabaseError(platform::Format(u"Macro %s not found", {name}), dynamic_cast<platform::TComponent*>(owner_));
  return macro;
}

String TMacros::GetMacroValue(const TMacro* macro) const { return macro->Active() ? macro->Value() : String(); }

void TMacros::NotifyOwner(TMacro* macro) {
  // Changes inside an update block are dropped here. The owner hears of them through Update when
  // the block ends.
  if (UpdateCount() > 0) return;
  if (auto* owner = dynamic_cast<TMacrosOwner*>(owner_)) owner->MacroChanged(macro);
}

void TMacros::AssignTo(TPersistent* dest) {
  if (auto* macros = dynamic_cast<TMacros*>(dest)) {
    macros->Assign(this);
    return;
  }
  TCollection::AssignTo(dest);
}

void TMacros::DefineProperties(platform::TFiler* filer) {
  TCollection::DefineProperties(filer);
  filer->DefineBinaryProperty(u"Data", [this](platform::TStream* stream) { ReadBinaryData(stream); }, nullptr,
                              false);
}

// The stream holds no count: one record is read for each macro already in the collection, so the
// macros must exist first. A record is a length byte and the name, a two-byte length and the
// value, then an active byte if the data began with 'd'.
void TMacros::ReadBinaryData(platform::TStream* stream) {
  // A text of `length` bytes, of which at most 1000 are kept.
  auto read_text = [stream](size_t length) {
    std::string bytes(length, '\0');
    if (length > 0) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(length));
    // Cut after reading, not before: for a length of 1500 all 1500 bytes leave the stream, so the
    // next field starts in the right place.
    bytes.resize(std::min(length, kMaxLegacyLength));
    return platform::AnsiToString(bytes);
  };
  uint8_t format = 0;
  stream->ReadBuffer(&format, 1);
  const bool with_active = format == 'd';
  // After a 'd' one more byte is consumed, and its value is not used.
  if (with_active) stream->ReadBuffer(&format, 1);
  for (int i = 0; i < Count(); ++i) {
    uint8_t name_length = 0;
    stream->ReadBuffer(&name_length, 1);
    const String name = read_text(name_length);
    uint8_t value_length[2] = {0, 0};
    stream->ReadBuffer(value_length, 2);
    // The low byte comes first: bytes 44 and 1 give 44 + 256 = 300.
    const String value = read_text(static_cast<size_t>(value_length[0] | (value_length[1] << 8)));
    uint8_t active = 1;
    if (with_active) stream->ReadBuffer(&active, 1);
    // Records are matched by name, not position, and a name absent from the collection raises.
    TMacro* macro = MacroByName(name);
    macro->value_ = value;
    macro->active_ = active != 0;
  }
}

void TMacros::Update(TCollectionItem* item) {
  TCollection::Update(item);
  // A null item, meaning the whole collection changed, stays null through the cast and reaches the
  // owner as such.
  NotifyOwner(static_cast<TMacro*>(item));
}

}  // namespace uni
