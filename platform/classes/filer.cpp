// TFiler, the integer-constant tables and the global component finders;
// also the base stored-definition behaviour of TComponent, which the
// filer installs in component.h's hooks. See filer.h.
#include "platform/classes/filer.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"

namespace platform {

namespace {

// TComponent stores its designer position (DesignInfo: Left in the low
// word, Top in the high word) as the defined properties "Left" and "Top".
void ComponentDefineProperties(TComponent* c, TFiler* filer) {
  // DesignInfo is taken here only to decide has_data; the lambdas fetch it again when they run.
  // The unsigned cast keeps a negative Top from smearing sign bits when shifted right. For
  // 0x00200010, Left is 0x10 = 16 and Top is 0x20 = 32, and a half that is zero is passed as
  // having no data.
  auto info = static_cast<uint32_t>(c->DesignInfo());
  filer->DefineProperty(
      u"Left",
      [c](TReader* r) {
        auto v = static_cast<uint32_t>(r->ReadInteger()) & 0xFFFF;
        // Only the low word is replaced, so Left and Top can be read in either order. A stored -8
        // is masked to 0xFFF8 and cannot spill into Top.
        c->SetDesignInfo(static_cast<int32_t>((static_cast<uint32_t>(c->DesignInfo()) & 0xFFFF0000u) | v));
      },
      [c](TWriter* w) { w->WriteInteger(static_cast<uint32_t>(c->DesignInfo()) & 0xFFFF); }, (info & 0xFFFF) != 0);
  filer->DefineProperty(
      u"Top",
      [c](TReader* r) {
        auto v = static_cast<uint32_t>(r->ReadInteger()) & 0xFFFF;
        c->SetDesignInfo(static_cast<int32_t>((static_cast<uint32_t>(c->DesignInfo()) & 0xFFFFu) | (v << 16)));
      },
      [c](TWriter* w) { w->WriteInteger(static_cast<uint32_t>(c->DesignInfo()) >> 16); }, (info >> 16) != 0);
}

void ComponentReadState(TComponent* c, TReader* reader) { reader->ReadData(c); }
void ComponentWriteState(TComponent* c, TWriter* writer) { writer->WriteData(c); }

struct IntConsts {
  TIdentToInt ident_to_int;
  TIntToIdent int_to_ident;
};

// The lock guards both containers; every function below takes it before touching them.
struct Registries {
  std::mutex lock;
  std::unordered_map<const TTypeInfo*, IntConsts> int_consts;
  std::vector<TFindGlobalComponent> finders;
};

// The registries are built on first use, so a registration made during another file's static
// initialisation finds them ready.
Registries& Regs() {
  static Registries r;
  return r;
}

// Folds only a-z, by subtracting 32, so "clred" matches "clRed". Both strings must end together:
// "clRe" runs out while b still holds 'd' and fails.
bool SameAscii(const String& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0') return false;
    char16_t x = a[i];
    char16_t y = static_cast<unsigned char>(b[i]);
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return b[i] == '\0';
}

}  // namespace

// The first filer constructed installs the hooks through which TComponent reaches the three
// functions above; call_once keeps this to a single run even when threads construct filers
// together.
TFiler::TFiler() {
  static std::once_flag hooks_installed;
  std::call_once(hooks_installed, [] {
    SetComponentFilerHooks(TComponentFilerHooks{&ComponentDefineProperties, &ComponentReadState, &ComponentWriteState});
  });
}

TFiler::~TFiler() = default;

// The key is the address of the type information, not its name. Both conversions are replaced
// together.
void RegisterIntegerConsts(const TTypeInfo* int_type, TIdentToInt ident_to_int, TIntToIdent int_to_ident) {
  Registries& r = Regs();
  std::lock_guard guard(r.lock);
  r.int_consts[int_type] = IntConsts{ident_to_int, int_to_ident};
}

TIdentToInt FindIdentToInt(const TTypeInfo* int_type) {
  Registries& r = Regs();
  std::lock_guard guard(r.lock);
  auto it = r.int_consts.find(int_type);
  return it == r.int_consts.end() ? nullptr : it->second.ident_to_int;
}

TIntToIdent FindIntToIdent(const TTypeInfo* int_type) {
  Registries& r = Regs();
  std::lock_guard guard(r.lock);
  auto it = r.int_consts.find(int_type);
  return it == r.int_consts.end() ? nullptr : it->second.int_to_ident;
}

// The first matching entry wins, and `value` is left untouched when nothing matches.
bool IdentToInt(const String& ident, int32_t& value, std::span<const TIdentMapEntry> map) {
  for (const TIdentMapEntry& e : map) {
    if (SameAscii(ident, e.Name)) {
      value = e.Value;
      return true;
    }
  }
  return false;
}

// When two names share a value, the earlier entry gives the name, so table order decides which one
// is used.
bool IntToIdent(int32_t value, String& ident, std::span<const TIdentMapEntry> map) {
  for (const TIdentMapEntry& e : map) {
    if (e.Value == value) {
      ident = S(e.Name);
      return true;
    }
  }
  return false;
}

// A proc is held once however often it is registered, and registration order is the search order.
void RegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  Registries& r = Regs();
  std::lock_guard guard(r.lock);
  if (std::find(r.finders.begin(), r.finders.end(), proc) == r.finders.end()) r.finders.push_back(proc);
}

void UnregisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  Registries& r = Regs();
  std::lock_guard guard(r.lock);
  r.finders.erase(std::remove(r.finders.begin(), r.finders.end(), proc), r.finders.end());
}

// The list is copied under the lock and the procs are called after it is released. The mutex is
// not recursive, so a proc that registers or unregisters another would otherwise deadlock.
TComponent* FindGlobalComponent(const String& name) {
  std::vector<TFindGlobalComponent> finders;
  {
    Registries& r = Regs();
    std::lock_guard guard(r.lock);
    if (r.finders.empty()) return nullptr;
    finders = r.finders;
  }
  for (TFindGlobalComponent f : finders) {
    if (TComponent* c = f(name)) return c;
  }
  return nullptr;
}

}  // namespace platform
