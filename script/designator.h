// Designators: the compiled form of a name chain such as a, s[i],
// arr[i, j], Form1.Button1.Caption or f(x).Name. At run time the chain is
// walked from left to right, each link receiving the value of the one
// before it; three common shapes have shortcuts, and a chain the builder
// could not resolve is built on its first use (late binding). What each
// link names is known from the build, so the walk never inspects types.
#pragma once

#include <memory>

#include "script/expression.h"
#include "script/variables.h"

namespace script {

class TqsXMLItem;

enum TqsDesignatorKind { dkOther, dkVariable, dkStringArray, dkArray };

// What a link names, decided when the link is given its item: a nested
// designator, a script routine, a member helper or any other item.
enum TqsLinkKind { lkOther, lkNested, lkProc, lkHelper };

// One link: the item it names and its argument expressions (its own items).
class TqsDesignatorItem : public TqsItemList {
 public:
  [[nodiscard]] bool Flag() const { return flag_; }
  void SetFlag(bool v) { flag_ = v; }
  [[nodiscard]] TqsCustomVariable* Ref() const { return ref_; }
  void SetRef(TqsCustomVariable* v);
  [[nodiscard]] TqsLinkKind Kind() const { return kind_; }
  [[nodiscard]] const String& SourcePos() const { return source_pos_; }
  void SetSourcePos(const String& v) { source_pos_ = v; }
  [[nodiscard]] TqsExpression* Arg(int i) const { return static_cast<TqsExpression*>(Item(i)); }

 private:
  bool flag_ = false;
  TqsLinkKind kind_ = lkOther;
  TqsCustomVariable* ref_ = nullptr;
  String source_pos_;
};

class TqsDesignator : public TqsCustomVariable {
 public:
  explicit TqsDesignator(TqsScript* program);
  ~TqsDesignator() override;

  void Finalize();
  void Borrow(TqsDesignator* other);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;

  [[nodiscard]] TqsDesignatorItem* Link(int i) const { return static_cast<TqsDesignatorItem*>(Item(i)); }
  TqsDesignatorItem* AddLink();
  void InsertLink(int i, std::unique_ptr<TqsDesignatorItem> link) { Insert(i, std::move(link)); }
  // Frees the link at `i`.
  void DeleteLink(int i);
  [[nodiscard]] TqsDesignatorKind Kind() const { return kind_; }
  [[nodiscard]] TqsScript* MainProg() const { return main_prog_; }
  [[nodiscard]] TqsScript* Program() const { return program_; }
  [[nodiscard]] TqsXMLItem* LateBindingXmlSource() const { return late_binding_.get(); }
  void SetLateBindingXmlSource(std::unique_ptr<TqsXMLItem> item);

 protected:
  void ResolveLateBinding();
  Variant Walk(bool write, const Variant& value);
  // Runs the script routine `link` names with its arguments.
  Variant CallRoutine(TqsDesignatorItem* link, bool need_result);

  TqsDesignatorKind kind_ = dkOther;
  TqsScript* main_prog_;
  TqsScript* program_;
  TqsCustomVariable* ref1_ = nullptr;
  TqsDesignatorItem* ref2_ = nullptr;
  std::unique_ptr<TqsXMLItem> late_binding_;
};

class TqsVariableDesignator : public TqsDesignator {
 public:
  using TqsDesignator::TqsDesignator;
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
};

class TqsStringDesignator : public TqsDesignator {
 public:
  using TqsDesignator::TqsDesignator;
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
};

class TqsArrayDesignator : public TqsDesignator {
 public:
  using TqsDesignator::TqsDesignator;
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
};

}  // namespace script
