/*
 * Keeps registry-style keys and typed values in one INI document per root. TRegistry holds the
 * root, the open path and a read-only flag; a key argument is resolved against that path, escaped
 * into a section name and looked up in a freshly loaded document, and changes are saved before the
 * lock is released. Values pass through a small codec that tags text and 32-bit numbers. Value
 * calls act on the open key, so OpenKey or OpenKeyReadOnly must succeed first. TRegistryIniFile
 * wraps each call in its own open and close of an absolute key.
 */
#include "platform/classes/registry.h"

#include <stdlib.h>

#include <mutex>

#include "platform/classes/class_describer.h"
#include "platform/classes/ini_document.h"
#include "platform/classes/paths.h"
#include "platform/classes/strings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"

namespace platform {

namespace {

// Every registry file is read and written under this lock, so that two
// objects changing the same root do not lose each other's changes.
std::mutex g_store_mutex;

// The null result doubles as the validity test in SetRootKey, so a new root constant needs a case
// here before it can be selected.
const char16_t* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return u"HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return u"HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return u"HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return u"HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return u"HKEY_CURRENT_CONFIG";
    default: return nullptr;
  }
}

// Needs a root that RootName knows. SetRootKey rejects others before they reach root_.
String StoreFile(HKEY root) { return RegistryDirectory() + u"/" + RootName(root) + u".ini"; }

// The caller must hold g_store_mutex. Neither this nor SaveStore takes it, because std::mutex is
// not recursive and a change has to keep it from load to save.
TIniDocument LoadStore(HKEY root) {
  TIniDocument doc;
  const String file = StoreFile(root);
  if (!doc.LoadFromFile(file, file)) doc.SetEncoding(TIniEncoding::Utf8);
  return doc;
}

void SaveStore(HKEY root, const TIniDocument& doc) {
  ForceDirectories(RegistryDirectory());
  const String file = StoreFile(root);
  doc.SaveToFile(file, file);
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Tells Escape where the text will stand: names also escape INI syntax characters, and only value
// names use "@" for the empty name.
enum class Part { ValueName, KeyName, Text };

// Writes as %XX what a line cannot hold: '%', controls, blanks at either
// end, and in names the characters INI syntax gives a meaning.
String Escape(const String& s, Part part) {
  // The empty name takes "@", so a value really named "@" has to be stored as "%40" or the two
  // would share one line.
  if (part == Part::ValueName && s.empty()) return u"@";
  if (part == Part::ValueName && s == u"@") return u"%40";
  String out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // Blanks are escaped only as first or last character: " a b " becomes "%20a b%20". '%' itself
    // must be escaped, or a literal "%41" would come back as "A".
    bool escape = c == u'%' || c < 0x20 || ((i == 0 || i + 1 == s.size()) && c == u' ');
    if (part != Part::Text) escape = escape || c == u'=' || c == u'[' || c == u']' || c == u';';
    if (escape) {
      out += u'%';
      // Two digits are enough because each character escaped here is ASCII; '=' (0x3D) gives
      // "%3D". Other characters pass through unchanged.
      out += kHexDigits[(c >> 4) & 0xF];
      out += kHexDigits[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reverses Escape. Pass `name` as true for value names only; the raw "@" is tested before
// decoding, so "%40" yields "@" and not the empty name.
String Unescape(const String& s, bool name) {
  if (name && s == u"@") return String();
  String out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    // The bound makes sure both digits exist. A '%' without two hex digits after it is kept as it
    // stands, so hand-edited text such as "50%" survives.
    if (s[i] == u'%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 && (lo = HexDigit(s[i + 2])) >= 0) {
      out += static_cast<char16_t>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Drops empty parts, so leading, trailing and doubled backslashes do not matter: "\A\\B\" gives
// "A" and "B". An empty path or a lone "\" gives no parts, which stands for the root.
std::vector<String> SplitKey(const String& path) {
  std::vector<String> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == String::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    // When no separator is left, end is path.size(), so start moves one past it and ends the loop.
    start = end + 1;
  }
  return parts;
}

// The section that stores a key path.
String SectionOf(const String& path) {
  String section;
  // Each part is escaped by itself and then joined, which normalizes the path: "\A\\x=y" becomes
  // "A\x%3Dy". Lookups and writes must both come through here to agree on the section name.
  for (const String& part : SplitKey(path)) {
    if (!section.empty()) section += u'\\';
    section += Escape(part, Part::KeyName);
  }
  return section;
}

bool SameName(const String& a, const String& b) { return AnsiUpperCase(a) == AnsiUpperCase(b); }

// The rest of `section` below `parent` ("" for the root), or false.
bool Below(const String& section, const String& parent, String& rest) {
  // Use `rest` only after a true result. With parent "A", section "a\B\C" gives "B\C", while "AB"
  // fails for want of a backslash at index 1 and "A\" fails because nothing follows it.
  if (parent.empty()) {
    rest = section;
    return !section.empty();
  }
  if (section.size() <= parent.size() + 1 || section[parent.size()] != u'\\') return false;
  if (!SameName(section.substr(0, parent.size()), parent)) return false;
  rest = section.substr(parent.size() + 1);
  return true;
}

// A key exists if it has a section or if some deeper key does: "[A\B]" alone makes "A" exist. The
// root exists even in an empty document.
bool KeyIn(const TIniDocument& doc, const String& section) {
  if (section.empty()) return true;
  String rest;
  for (const String& s : doc.SectionNames())
    if (SameName(s, section) || Below(s, section, rest)) return true;
  return false;
}

// `text` counts only for rdString and `number` only for rdInteger. Decode yields no types besides
// these two and rdUnknown, which marks a malformed dword.
struct Value {
  TRegDataType type = rdUnknown;
  String text;
  uint32_t number = 0;
};

Value Decode(const String& raw) {
  Value v;
  if (raw.starts_with(u"sz:")) {
    v.type = rdString;
    v.text = Unescape(raw.substr(3), false);
  } else if (raw.starts_with(u"dword:")) {
    const String digits = raw.substr(6);
    // Eight hex digits fill 32 bits, so the limit keeps the sum below from overflowing. Shorter
    // forms are accepted: "dword:2a" is 2 * 16 + 10 = 42.
    if (digits.empty() || digits.size() > 8) return v;
    for (char16_t c : digits) {
      const int d = HexDigit(c);
      // The type is still rdUnknown here, so digits already gathered in `number` must not be used.
      if (d < 0) return v;
      v.number = v.number * 16 + static_cast<uint32_t>(d);
    }
    v.type = rdInteger;
  } else {
    v.type = rdString;  // written by hand
    // Taken literally, without unescaping: a bare "%41" stays three characters, while "sz:%41"
    // reads as "A".
    v.text = raw;
  }
  return v;
}

String EncodeDword(uint32_t n) {
  String s = u"dword:";
  // Goes from the top four bits down and keeps leading zeros, so the result has eight digits: 42
  // gives "dword:0000002A".
  for (int shift = 28; shift >= 0; shift -= 4) s += kHexDigits[(n >> shift) & 0xF];
  return s;
}

[[noreturn]] void RaiseNamed(const char16_t* text, const String& name) {
  throw ERegistryException(String(text) + u" '" + name + u"'");
}

}  // namespace

String RegistryDirectory() {
  String config;
  // An empty variable counts as unset, here and for HOME below.
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = Utf8ToString(xdg);
  } else {
    const char* home = getenv("HOME");
    config = Utf8ToString(home && *home ? home : "") + u"/.config";
  }
  return config + u"/kvd/registry";
}

PLATFORM_CLASS_INFO(TRegistry) {}
PLATFORM_CLASS_INFO(TRegistryIniFile) {}

// --- TRegistry ------------------------------------------------------------

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
  // Checked before anything changes, so a rejected root leaves the old root and its open key in
  // place. A valid one closes the key, since current_path_ belongs to the old root.
  if (!RootName(root)) throw ERegistryException(u"Invalid root key");
  CloseKey();
  root_ = root;
}

// With "Software\App" open, "Fonts" gives "Software\App\Fonts" and "\Fonts" gives "Fonts"; an
// empty key means the open key itself. The result is unescaped, and SectionOf must convert it
// before it reaches a document.
String TRegistry::Resolve(const String& key) const {
  const bool absolute = !key.empty() && key[0] == u'\\';
  String path = !absolute && open_ ? current_path_ : String();
  for (const String& part : SplitKey(key)) {
    if (!path.empty()) path += u'\\';
    path += part;
  }
  return path;
}

bool TRegistry::OpenKey(const String& key, bool can_create) {
  // Taken before the state changes, because a relative key depends on the key open now. If the
  // call fails, that key stays open with its read-only flag untouched.
  const String path = Resolve(key);
  if (can_create) {
    if (!CreateKey(key)) return false;
  } else if (!KeyExists(key)) {
    return false;
  }
  current_path_ = path;
  // The root has an empty path too, so open_ is what tells an open root from no open key.
  open_ = true;
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const String& key) {
  if (!OpenKey(key, false)) return false;
  // Must follow OpenKey, which clears the flag.
  read_only_ = true;
  return true;
}

void TRegistry::CloseKey() {
  current_path_.clear();
  open_ = false;
  read_only_ = false;
}

bool TRegistry::CreateKey(const String& key) {
  const String section = SectionOf(Resolve(key));
  std::lock_guard<std::mutex> lock(g_store_mutex);
  TIniDocument doc = LoadStore(root_);
  // An existing key, including one implied by a deeper section, causes no write.
  if (KeyIn(doc, section)) return true;
  doc.AddSection(section);
  SaveStore(root_, doc);
  return true;
}

bool TRegistry::DeleteKey(const String& key) {
  const String section = SectionOf(Resolve(key));
  // The root has no section of its own, so it cannot be deleted as a key.
  if (section.empty()) return false;
  std::lock_guard<std::mutex> lock(g_store_mutex);
  TIniDocument doc = LoadStore(root_);
  bool found = false;
  String rest;
  // EraseSection stands before `|| found` so that it runs for each match; the other way round, the
  // first success would short-circuit the remaining erasures.
  for (const String& s : doc.SectionNames())
    if (SameName(s, section) || Below(s, section, rest)) found = doc.EraseSection(s) || found;
  if (found) SaveStore(root_, doc);
  return found;
}

bool TRegistry::KeyExists(const String& key) {
  const String section = SectionOf(Resolve(key));
  std::lock_guard<std::mutex> lock(g_store_mutex);
  return KeyIn(LoadStore(root_), section);
}

bool TRegistry::HasSubKeys() { return !GetKeyNames().empty(); }

std::vector<String> TRegistry::GetKeyNames() {
  std::vector<String> names;
  if (!open_) return names;
  const String parent = SectionOf(current_path_);
  std::vector<String> sections;
  {
    std::lock_guard<std::mutex> lock(g_store_mutex);
    sections = LoadStore(root_).SectionNames();
  }
  String rest;
  for (const String& s : sections) {
    if (!Below(s, parent, rest)) continue;
    // Keeps only the first level below the parent and cuts before unescaping, so a "%5C" in a file
    // does not act as a separator. Sections "A\B\C" and "A\B\D" both give "B" under "A", hence the
    // duplicate check that follows.
    const String name = Unescape(rest.substr(0, rest.find(u'\\')), false);
    bool seen = false;
    for (const String& n : names) seen = seen || SameName(n, name);
    if (!seen) names.push_back(name);
  }
  return names;
}

std::vector<String> TRegistry::GetValueNames() {
  std::vector<String> names;
  if (!open_) return names;
  std::lock_guard<std::mutex> lock(g_store_mutex);
  for (const auto& [name, value] : LoadStore(root_).SectionPairs(SectionOf(current_path_)))
    names.push_back(Unescape(name, true));
  return names;
}

namespace {

void Fill(TStrings& strings, const std::vector<String>& lines) {
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const String& line : lines) strings.Add(line);
  } catch (...) {
    // Closes the update bracket before the exception goes on, so BeginUpdate stays paired.
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

}  // namespace

void TRegistry::GetKeyNames(TStrings& strings) { Fill(strings, GetKeyNames()); }

void TRegistry::GetValueNames(TStrings& strings) { Fill(strings, GetValueNames()); }

namespace {

// Leaves `value` alone when the name is missing. A true result can still carry rdUnknown, so
// callers check the type.
bool Lookup(HKEY root, const String& path, const String& name, Value& value) {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  const TIniDocument doc = LoadStore(root);
  const String* raw = doc.Find(SectionOf(path), Escape(name, Part::ValueName));
  if (!raw) return false;
  value = Decode(*raw);
  return true;
}

// Load, change and save share one lock; releasing it in between would let another thread's write
// be overwritten. Callers check for a writable open key first.
void Store(HKEY root, const String& path, const String& name, const String& raw) {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  TIniDocument doc = LoadStore(root);
  doc.Write(SectionOf(path), Escape(name, Part::ValueName), raw);
  SaveStore(root, doc);
}

}  // namespace

bool TRegistry::ValueExists(const String& name) {
  Value v;
  return open_ && Lookup(root_, current_path_, name, v);
}

TRegDataType TRegistry::GetDataType(const String& name) {
  Value v;
  return open_ && Lookup(root_, current_path_, name, v) ? v.type : rdUnknown;
}

bool TRegistry::DeleteValue(const String& name) {
  // Reports false where the Write methods raise.
  if (!open_ || read_only_) return false;
  std::lock_guard<std::mutex> lock(g_store_mutex);
  TIniDocument doc = LoadStore(root_);
  if (!doc.DeleteKey(SectionOf(current_path_), Escape(name, Part::ValueName))) return false;
  SaveStore(root_, doc);
  return true;
}

String TRegistry::ReadString(const String& name) {
  Value v;
  if (!open_ || !Lookup(root_, current_path_, name, v)) return String();
  if (v.type != rdString) RaiseNamed(u"Invalid data type for", name);
  return v.text;
}

int TRegistry::ReadInteger(const String& name) {
  Value v;
  if (!open_ || !Lookup(root_, current_path_, name, v)) RaiseNamed(u"Failed to get data for", name);
  if (v.type != rdInteger) RaiseNamed(u"Invalid data type for", name);
  // Restores the sign that WriteInteger stored as bits: -1 is written as "dword:FFFFFFFF" and
  // comes back as -1.
  return static_cast<int>(v.number);
}

bool TRegistry::ReadBool(const String& name) { return ReadInteger(name) != 0; }

void TRegistry::CheckWritable(const String& name) const {
  if (!open_ || read_only_) RaiseNamed(u"Failed to set data for", name);
}

void TRegistry::WriteString(const String& name, const String& value) {
  CheckWritable(name);
  Store(root_, current_path_, name, u"sz:" + Escape(value, Part::Text));
}

void TRegistry::WriteInteger(const String& name, int value) {
  CheckWritable(name);
  Store(root_, current_path_, name, EncodeDword(static_cast<uint32_t>(value)));
}

void TRegistry::WriteBool(const String& name, bool value) { WriteInteger(name, value ? 1 : 0); }

// --- TRegistryIniFile -----------------------------------------------------

TRegistryIniFile::TRegistryIniFile(const String& file_name) : TCustomIniFile(file_name) {}

TRegistryIniFile::~TRegistryIniFile() = default;

// The leading backslash makes the key absolute, so a key left open in reg_ has no influence. An
// empty section names the FileName() key itself, because SplitKey drops the trailing separator.
String TRegistryIniFile::SectionKey(const String& section) const { return u"\\" + FileName() + u"\\" + section; }

String TRegistryIniFile::ReadString(const String& section, const String& ident, const String& default_value) {
  String result = default_value;
  if (reg_.OpenKeyReadOnly(SectionKey(section))) {
    // Asking for the type first keeps TRegistry::ReadString and ReadInteger from raising. A
    // missing value and a malformed dword are both rdUnknown and give the default.
    switch (reg_.GetDataType(ident)) {
      case rdString: result = reg_.ReadString(ident); break;
      case rdInteger: result = IntToStr(reg_.ReadInteger(ident)); break;
      default: break;
    }
  }
  // Runs after a failed open too, because that leaves an earlier key open, perhaps one opened
  // through RegIniFile().
  reg_.CloseKey();
  return result;
}

void TRegistryIniFile::WriteString(const String& section, const String& ident, const String& value) {
  reg_.OpenKey(SectionKey(section), true);
  reg_.WriteString(ident, value);
  reg_.CloseKey();
}

int TRegistryIniFile::ReadInteger(const String& section, const String& ident, int default_value) {
  int result = default_value;
  if (reg_.OpenKeyReadOnly(SectionKey(section))) {
    switch (reg_.GetDataType(ident)) {
      // Text that is no number falls back to the default.
      case rdString: result = StrToIntDef(reg_.ReadString(ident), default_value); break;
      case rdInteger: result = reg_.ReadInteger(ident); break;
      default: break;
    }
  }
  reg_.CloseKey();
  return result;
}

void TRegistryIniFile::WriteInteger(const String& section, const String& ident, int value) {
  reg_.OpenKey(SectionKey(section), true);
  // A value held as text stays text: "sz:5" overwritten with 7 becomes "sz:7". A new value becomes
  // a dword. WriteBool comes through here and follows the same rule.
  if (reg_.GetDataType(ident) == rdString)
    reg_.WriteString(ident, IntToStr(value));
  else
    reg_.WriteInteger(ident, value);
  reg_.CloseKey();
}

void TRegistryIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteInteger(section, ident, value ? 1 : 0);
}

bool TRegistryIniFile::ValueExists(const String& section, const String& ident) {
  const bool exists = reg_.OpenKeyReadOnly(SectionKey(section)) && reg_.ValueExists(ident);
  reg_.CloseKey();
  return exists;
}

std::vector<String> TRegistryIniFile::ReadSection(const String& section) {
  std::vector<String> names;
  if (reg_.OpenKeyReadOnly(SectionKey(section))) names = reg_.GetValueNames();
  reg_.CloseKey();
  return names;
}

std::vector<String> TRegistryIniFile::ReadSections() {
  std::vector<String> names;
  if (reg_.OpenKeyReadOnly(u"\\" + FileName())) names = reg_.GetKeyNames();
  reg_.CloseKey();
  return names;
}

void TRegistryIniFile::EraseSection(const String& section) { reg_.DeleteKey(SectionKey(section)); }

void TRegistryIniFile::DeleteKey(const String& section, const String& ident) {
  // Opened without creating, so a missing section is not added, and not read-only, since
  // DeleteValue would then refuse.
  if (reg_.OpenKey(SectionKey(section), false)) reg_.DeleteValue(ident);
  reg_.CloseKey();
}

// Nothing is buffered: each write has already been saved by TRegistry.
void TRegistryIniFile::UpdateFile() {}

}  // namespace platform
