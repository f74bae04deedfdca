// Method pointers, the class library's `procedure ... of object`: a code
// address and the object it is called on. TMethod is the untyped form that
// run-time type information and the script's event adapters pass around;
// Event<Signature> is the typed form components keep in their event fields.
// The code of a method pointer is a thunk that takes the data pointer as its
// first argument; when the bound object is a TObject, the data pointer is
// always its TObject address.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform {

class TObject;

using TMethodCode = void (*)();

struct TMethod {
  TMethodCode Code = nullptr;
  void* Data = nullptr;

  [[nodiscard]] bool Assigned() const { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

// One object per call signature; its address identifies the signature, so
// that a method and an event property can be checked for a match.
template <typename Signature>
inline constexpr char kEventSignature = 0;

template <typename Signature>
class Event;

template <typename R, typename... A>
class Event<R(A...)> {
 public:
  using Thunk = R (*)(void* data, A... args);

  constexpr Event() = default;
  constexpr Event(std::nullptr_t) {}

  // The member function M called on `object`.
  template <auto M, typename C>
  [[nodiscard]] static Event Bind(C* object) {
    Event e;
    e.thunk_ = &MemberThunk<M, C>;
    e.data_ = ToData(object);
    return e;
  }
  // A callable the caller keeps alive for as long as the event is set.
  template <typename F>
  [[nodiscard]] static Event Of(F* callable) {
    Event e;
    e.thunk_ = &CallableThunk<F>;
    e.data_ = callable;
    return e;
  }
  // The typed view of a method pointer whose code was made for this
  // signature (by Bind, Of, or a published method of this signature).
  [[nodiscard]] static Event FromMethod(const TMethod& m) {
    Event e;
    e.thunk_ = reinterpret_cast<Thunk>(m.Code);
    e.data_ = m.Data;
    return e;
  }
  [[nodiscard]] TMethod Method() const { return TMethod{reinterpret_cast<TMethodCode>(thunk_), data_}; }
  [[nodiscard]] static constexpr const void* Signature() { return &kEventSignature<R(A...)>; }

  [[nodiscard]] bool Assigned() const { return thunk_ != nullptr; }
  explicit operator bool() const { return thunk_ != nullptr; }
  [[nodiscard]] void* Data() const { return data_; }
  // Calls the method; the event must be assigned.
  R operator()(A... args) const { return thunk_(data_, std::forward<A>(args)...); }

  friend bool operator==(const Event&, const Event&) = default;

  // The thunk of member function M of class C (used by Bind and by the
  // published-method tables).
  template <auto M, typename C>
  static R MemberThunk(void* data, A... args) {
    return (FromData<C>(data)->*M)(std::forward<A>(args)...);
  }

 private:
  template <typename C>
  static void* ToData(C* object) {
    if constexpr (std::is_base_of_v<TObject, C>) {
      return static_cast<void*>(static_cast<TObject*>(object));
    } else {
      return static_cast<void*>(object);
    }
  }
  template <typename C>
  static C* FromData(void* data) {
    if constexpr (std::is_base_of_v<TObject, C>) {
      return static_cast<C*>(static_cast<TObject*>(data));
    } else {
      return static_cast<C*>(data);
    }
  }
  template <typename F>
  static R CallableThunk(void* data, A... args) {
    return (*static_cast<F*>(data))(std::forward<A>(args)...);
  }

  Thunk thunk_ = nullptr;
  void* data_ = nullptr;
};

using TNotifyEvent = Event<void(TObject* sender)>;

}  // namespace platform
