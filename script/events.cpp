// The event adapters: argument encoding, the call of the script procedure,
// the write-back of var parameters and detaching from the host.
#include "script/events.h"

#include <algorithm>

#include "platform/core/handles.h"
#include "platform/core/sysexcept.h"

namespace script {

using platform::TMethod;
using platform::TShiftState;

namespace {

// Bit i set for the i-th member of the shift state, for the first eight.
Variant ShiftValue(TShiftState shift) { return Variant(static_cast<int>(shift.ToInt() & 0xFF)); }

// Both bounds are inclusive. Checking before the callers narrow the value keeps 70000 from
// silently becoming the key code 4464.
int32_t RangeChecked(const Variant& value, int32_t low, int32_t high) {
  const int32_t v = value.AsInteger();
  if (v < low || v > high) throw platform::ERangeError("Range check error");
  return v;
}

}  // namespace

// --- TqsCustomEvent

TqsCustomEvent::TqsCustomEvent(TObject* instance, TqsProcVariable* handler)
    : handler_(handler),
      handler_handle_(platform::HandleOfObject(handler)),
      instance_handle_(platform::HandleOfObject(instance)) {}

// The host may outlive the adapter, so each writable event property still pointing here is
// cleared. Without this the host would call a destroyed object. A host that is already gone needs
// nothing.
TqsCustomEvent::~TqsCustomEvent() {
  TObject* host = Instance();
  if (host == nullptr) return;
  const void* self = static_cast<const TObject*>(this);
  for (platform::PPropInfo prop : platform::GetPropList(host->ClassType(), platform::tkMethods)) {
    if (prop->Setter == nullptr) continue;
    // The Data test leaves alone a property that has since been given another handler.
    if (platform::GetMethodProp(host, prop).Data == self) platform::SetMethodProp(host, prop, TMethod{});
  }
}

// The raw pointer is handed out only while its handle still resolves, since the script routine can
// be destroyed before the adapter.
TqsProcVariable* TqsCustomEvent::Handler() const {
  return platform::ObjectFromHandle(handler_handle_) != nullptr ? handler_ : nullptr;
}

TObject* TqsCustomEvent::Instance() const { return platform::ObjectFromHandle(instance_handle_); }

// An event raised while the handler is still running is dropped, because a nested call would
// overwrite the parameters in use.
void TqsCustomEvent::CallHandler(std::initializer_list<Variant> args) {
  TqsProcVariable* proc = Handler();
  if (proc == nullptr || proc->Executing()) return;
  // A procedure may declare fewer parameters than the event supplies; the remaining arguments are
  // dropped.
  const int n = std::min(static_cast<int>(args.size()), proc->Count());
  auto arg = args.begin();
  for (int i = 0; i < n; ++i, ++arg) proc->Params(i)->SetValue(*arg);
  (void)proc->GetValue();
}

// Returns false, with `value` untouched, when the handler is gone or declares too few parameters.
// The adapters then keep the host's own argument.
bool TqsCustomEvent::ParamValue(int index, Variant& value) const {
  TqsProcVariable* proc = Handler();
  if (proc == nullptr || index >= proc->Count()) return false;
  value = proc->Params(index)->GetValue();
  return true;
}

// --- The adapters

#define QS_EVENT_ADAPTER(Adapter, EventType)                                           \
  TqsCustomEvent* Adapter::Create(TObject* instance, TqsProcVariable* handler) {       \
    return new Adapter(instance, handler);                                             \
  }                                                                                    \
  TMethod Adapter::GetMethod() { return EventType::Bind<&Adapter::DoEvent>(this).Method(); } \
  const void* Adapter::Signature() const { return EventType::Signature(); }

// Each adapter takes its bound method and its signature from the same event type, so the two
// cannot disagree.
QS_EVENT_ADAPTER(TqsNotifyEvent, platform::TNotifyEvent)
QS_EVENT_ADAPTER(TqsMouseEvent, platform::TMouseEvent)
QS_EVENT_ADAPTER(TqsMouseMoveEvent, platform::TMouseMoveEvent)
QS_EVENT_ADAPTER(TqsKeyEvent, platform::TKeyEvent)
QS_EVENT_ADAPTER(TqsKeyPressEvent, platform::TKeyPressEvent)
QS_EVENT_ADAPTER(TqsCloseEvent, platform::TCloseEvent)
QS_EVENT_ADAPTER(TqsCloseQueryEvent, platform::TCloseQueryEvent)
QS_EVENT_ADAPTER(TqsCanResizeEvent, platform::TCanResizeEvent)

#undef QS_EVENT_ADAPTER

void TqsNotifyEvent::DoEvent(TObject* sender) { CallHandler({qsObjectToVariant(sender)}); }

void TqsMouseEvent::DoEvent(TObject* sender, platform::TMouseButton button, TShiftState shift, int32_t x,
                            int32_t y) {
  // Arguments are matched by position, and sets and enumerations travel as integers: a shift state
  // with members 0 and 2 arrives as 5.
  CallHandler({qsObjectToVariant(sender), Variant(static_cast<int>(button)), ShiftValue(shift), Variant(x),
               Variant(y)});
}

void TqsMouseMoveEvent::DoEvent(TObject* sender, TShiftState shift, int32_t x, int32_t y) {
  CallHandler({qsObjectToVariant(sender), ShiftValue(shift), Variant(x), Variant(y)});
}

void TqsKeyEvent::DoEvent(TObject* sender, uint16_t& key, TShiftState shift) {
  CallHandler({qsObjectToVariant(sender), Variant(static_cast<int>(key)), ShiftValue(shift)});
  Variant v;
  // Parameter 0 is the sender, so the key comes back from index 1.
  if (ParamValue(1, v)) key = static_cast<uint16_t>(RangeChecked(v, 0, 0xFFFF));
}

// The key travels as a one-character string. On return only the first character counts, and an
// empty string becomes NUL.
void TqsKeyPressEvent::DoEvent(TObject* sender, char16_t& key) {
  CallHandler({qsObjectToVariant(sender), Variant(String(1, key))});
  Variant v;
  if (ParamValue(1, v)) {
    const String text = platform::VarToStr(v);
    key = text.empty() ? u'\0' : text[0];
  }
}

void TqsCloseEvent::DoEvent(TObject* sender, platform::TCloseAction& action) {
  CallHandler({qsObjectToVariant(sender), Variant(static_cast<int>(action))});
  Variant v;
  if (ParamValue(1, v)) {
    // The range check comes before the cast, so the host never receives a number outside the
    // enumeration.
    action = static_cast<platform::TCloseAction>(RangeChecked(v, platform::caNone, platform::caMinimize));
  }
}

void TqsCloseQueryEvent::DoEvent(TObject* sender, bool& can_close) {
  CallHandler({qsObjectToVariant(sender), Variant(can_close)});
  Variant v;
  if (ParamValue(1, v)) can_close = v.AsBoolean();
}

// Each var parameter is written back on its own: a procedure declaring only the sender and the
// width can change the width, while the height and the resize flag keep the host's values.
void TqsCanResizeEvent::DoEvent(TObject* sender, int32_t& new_width, int32_t& new_height, bool& resize) {
  CallHandler({qsObjectToVariant(sender), Variant(new_width), Variant(new_height), Variant(resize)});
  Variant v;
  if (ParamValue(1, v)) new_width = v.AsInteger();
  if (ParamValue(2, v)) new_height = v.AsInteger();
  if (ParamValue(3, v)) resize = v.AsBoolean();
}

}  // namespace script
