// Reading and writing a stored definition of 20,000 small components, the
// size of the main window's six report layouts: pages holding text objects
// with bounds, an alignment, a frame, and their lines as a defined property.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/numconv.h"

namespace platform {
namespace {

// Builds one component tree in memory, turns it into definition text once, and times parsing that
// text and writing it back. The form owns pages and memos alike, while the kids_ list of a page
// records which memos lie on it; the two GetChildren methods turn that flat ownership into
// nesting. The class info blocks name the simple properties, and a memo's lines go through
// DefineProperties. Both benchmarks reach the text through Definition, which also registers the
// classes that parsing needs.
enum THAlign : uint8_t { haLeft, haRight, haCenter };
PLATFORM_TYPEINFO(THAlign);
PLATFORM_ENUM_INFO(THAlign, "haLeft", "haRight", "haCenter")
enum TSide : uint8_t { ftLeft, ftRight, ftTop, ftBottom };
PLATFORM_TYPEINFO(TSide);
PLATFORM_ENUM_INFO(TSide, "ftLeft", "ftRight", "ftTop", "ftBottom")
using TSides = Set<TSide>;
PLATFORM_TYPEINFO(TSides);
PLATFORM_SET_INFO(TSides, TSide)

class TBenchLines : public TPersistent {
  PLATFORM_CLASS(TBenchLines, TPersistent)

 public:
  std::vector<String> lines;
  void DefineProperties(TFiler* filer) override {
    // The last argument tells whether there is anything to store. Only memos with m % 4 == 0 get a
    // line, so 5,000 of the 20,000 pass true.
    filer->DefineProperty(
        u"UTF8W",
        [this](TReader* r) {
          // Reading replaces the old lines instead of adding to them.
          lines.clear();
          // The reader must take the list markers and strings in the order the writer below puts
          // them.
          r->ReadListBegin();
          while (!r->EndOfList()) lines.push_back(r->ReadString());
          r->ReadListEnd();
        },
        [this](TWriter* w) {
          w->WriteListBegin();
          for (const String& line : lines) w->WriteString(line);
          w->WriteListEnd();
        },
        !lines.empty());
  }
};

class TBenchObject : public TComponent {
  PLATFORM_CLASS(TBenchObject, TComponent)

 public:
  explicit TBenchObject(TComponent* owner) : TComponent(owner) {}
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (TComponent* kid : kids_) proc(kid);
  }
  [[nodiscard]] bool HasParent() const override { return true; }
  // A null parent, or one that is not a TBenchObject such as the form, leaves the object in no
  // kids_ list. The type check must come before the cast. Each call appends, so attach an object
  // once.
  void SetParentComponent(TComponent* value) override {
    if (value != nullptr && value->InheritsFrom(TBenchObject::StaticClass())) {
      static_cast<TBenchObject*>(value)->kids_.push_back(this);
    }
  }

  Extended left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  // Plain pointers in attachment order; the memos belong to the form given as their owner.
  std::vector<TComponent*> kids_;
};

class TBenchMemo : public TBenchObject {
  PLATFORM_CLASS(TBenchMemo, TBenchObject)

 public:
  using TBenchObject::TBenchObject;
  // The initial values here match the Default values in the class info; change them together, or a
  // value left out as the default would read back differently.
  THAlign align_ = haLeft;
  TSides frame_;
  bool parent_font_ = true;
  TBenchLines memo_;
  [[nodiscard]] TBenchLines* Memo() { return &memo_; }
};

class TBenchForm : public TComponent {
  PLATFORM_CLASS(TBenchForm, TComponent)

 public:
  explicit TBenchForm(TComponent* owner) : TComponent(owner) {}
  // The form owns the memos too, but passes on only the pages, because each memo is reached
  // through its page and would otherwise appear twice. The cast relies on the form owning nothing
  // but TBenchObject descendants.
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) {
      auto* c = static_cast<TBenchObject*>(Components(i));
      if (!c->InheritsFrom(TBenchMemo::StaticClass())) proc(c);
    }
  }
};

PLATFORM_CLASS_INFO(TBenchLines) {}
PLATFORM_CLASS_INFO(TBenchObject) {
  c.Property<&TBenchObject::left_, &TBenchObject::left_>("Left");
  c.Property<&TBenchObject::top_, &TBenchObject::top_>("Top");
  c.Property<&TBenchObject::width_, &TBenchObject::width_>("Width");
  c.Property<&TBenchObject::height_, &TBenchObject::height_>("Height");
}
PLATFORM_CLASS_INFO(TBenchMemo) {
  c.Property<&TBenchMemo::align_, &TBenchMemo::align_>("HAlign").Default(haLeft);
  c.Property<&TBenchMemo::frame_, &TBenchMemo::frame_>("Frame").Default(0);
  c.Property<&TBenchMemo::parent_font_, &TBenchMemo::parent_font_>("ParentFont").Default(1);
  // There is a getter and no setter: memo_ lives inside the memo, so its lines are filled in
  // place.
  c.Property<&TBenchMemo::Memo>("Memo");
}
PLATFORM_CLASS_INFO(TBenchForm) {}

constexpr int kPages = 20;
constexpr int kMemosPerPage = 1000;

// The definition of a form with kPages pages of kMemosPerPage memos.
const String& Definition() {
  // The text is built on the first call and then kept, and both benchmarks call this before their
  // timed loops.
  static const String text = [] {
    RegisterClasses({TBenchForm::StaticClass(), TBenchObject::StaticClass(), TBenchMemo::StaticClass()});
    TBenchForm form(nullptr);
    form.SetName(u"Form1");
    for (int p = 0; p < kPages; ++p) {
      auto* page = new TBenchObject(&form);
      page->SetName(u"Page" + IntToStr(p + 1));
      page->width_ = 1046.93;
      page->height_ = 755.91;
      for (int m = 0; m < kMemosPerPage; ++m) {
        auto* memo = new TBenchMemo(&form);
        // Numbering runs on across pages, so names stay unique within the one owner: page index 1
        // starts at Memo1001.
        memo->SetName(u"Memo" + IntToStr(p * kMemosPerPage + m + 1));
        memo->SetParentComponent(page);
        // Twenty memos to a row: m = 45 falls in column 5 of row 2, at left 188.9765 and top
        // 37.7953.
        memo->left_ = 37.7953 * (m % 20);
        memo->top_ = 18.89765 * (m / 20);
        memo->width_ = 37.7953;
        memo->height_ = 18.89765;
        memo->align_ = m % 3 == 0 ? haCenter : haLeft;
        memo->frame_ = {ftLeft, ftRight, ftTop, ftBottom};
        if (m % 4 == 0) memo->memo_.lines = {u"\u0412\u043a\u0443\u043f\u043d\u043e " + IntToStr(m)};
      }
    }
    return ComponentToObjectText(&form);
  }();
  return text;
}

void BM_ReadDefinition(benchmark::State& state) {
  const String& text = Definition();
  for (auto _ : state) {
    TComponent* form = ObjectTextToComponent(text);
    // Freeing the 20,020 components and the form stays out of the reading time.
    state.PauseTiming();
    form->Free();
    state.ResumeTiming();
  }
  state.counters["components"] = kPages * (kMemosPerPage + 1);
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadDefinition)->Unit(benchmark::kMillisecond);

void BM_WriteDefinition(benchmark::State& state) {
  // One tree serves all iterations, so only the writing is timed.
  TComponent* form = ObjectTextToComponent(Definition());
  for (auto _ : state) benchmark::DoNotOptimize(ComponentToObjectText(form));
  form->Free();
  state.counters["components"] = kPages * (kMemosPerPage + 1);
}
BENCHMARK(BM_WriteDefinition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace platform
