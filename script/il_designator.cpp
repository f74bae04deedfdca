// Building expressions, sets and designators from the IL: name chains are
// resolved through the scopes, open with statements, class members,
// default properties, string and array indexes and owned components;
// chains that can only be resolved at run time become late-bound or
// automation chains; calls get their argument counts and types checked.
#include "platform/classes/component.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"
#include "script/designator.h"
#include "script/expression.h"
#include "script/helpers.h"
#include "script/il_parser.h"
#include "script/messages.h"
#include "script/script.h"
#include "script/statement.h"
#include "script/tools.h"
#include "script/xml_document.h"

namespace script {

namespace {

// Only the letters A to Z are lowered, so element names compare without regard to ASCII case while
// other characters stay as they are.
String NameOf(const TqsXMLItem* x) {
  String r = x->Name();
  for (char16_t& c : r) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return r;
}

String Quoted(const String& s) { return u"'" + s + u"'"; }

// The value an item holds at compile time: variables and parameters only;
// routines and members are not run while compiling.
Variant CompileTimeValue(TqsCustomVariable* item) {
  // The typeid test admits a plain TqsCustomVariable, such as the one DoDesignator adds for an
  // owned component, but none of its other subclasses. A cast would match those too.
  if (dynamic_cast<TqsVariable*>(item) != nullptr || dynamic_cast<TqsParamItem*>(item) != nullptr ||
      typeid(*item) == typeid(TqsCustomVariable)) {
    return item->GetValue();
  }
  // DoDesignator reads Null as "not known yet", which is what sends a chain to late binding.
  return Variant::Null();
}

std::unique_ptr<TqsXMLItem> CopyOf(const TqsXMLItem* x) {
  auto copy = std::make_unique<TqsXMLItem>();
  copy->Assign(x);
  return copy;
}

}  // namespace

// --- Expressions

void TqsILParser::AddExpressionChildren(TqsXMLItem* x, TqsExpression* e, TqsScript* prog) {
  const int n = x->Count();
  for (int i = 0; i < n; ++i) {
    TqsXMLItem* c = (*x)[i];
    error_pos_ = c->PropValue(u"pos");
    e->SetSourcePos(error_pos_);
    String cn = NameOf(c);
    if (cn == u"op") {
      String op = c->PropValue(u"text");
      for (char16_t& ch : op) {
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
      }
      // An operator that ends its child list has no right operand and is dropped; a closing
      // parenthesis is kept because it needs none.
      if (i == n - 1 && op != u")") continue;
      e->AddOperator(op);
    } else if (cn == u"number" || cn == u"string") {
      e->AddConst(qsParseLiteral(c->PropValue(u"text")));
    } else if (cn == u"dsgn") {
      e->AddDesignator(DoDesignator(c, prog, emNone));
    } else if (cn == u"set") {
      e->AddSet(BuildSet(c, prog));
    } else if (cn == u"new") {
      // The first child is built with emCreate, so the constructor call is appended to the class
      // name; an empty element adds nothing.
      if (c->Count() > 0) e->AddDesignator(DoDesignator((*c)[0], prog, emCreate));
    } else if (cn == u"expr") {
      // Nested children go into the same expression object, in order. No parentheses are added
      // here, so grouping comes only from the operators in the IL.
      AddExpressionChildren(c, e, prog);
    }
  }
}

std::unique_ptr<TqsExpression> TqsILParser::BuildExpression(TqsXMLItem* x, TqsScript* prog) {
  auto e = std::make_unique<TqsExpression>(program_);
  AddExpressionChildren(x, e.get(), prog);
  String pos = x->PropValue(u"pos");
  String pos1 = x->PropValue(u"pos1");
  String source;
  if (!pos.empty() && !pos1.empty()) {
    int p1 = parser_.GetPlainPosition(qsPosToPoint(pos));
    int p2 = parser_.GetPlainPosition(qsPosToPoint(pos1));
    std::u16string_view text = parser_.TextView();
    // Positions count from 1 and p2 is exclusive: p1 = 5 and p2 = 8 take substr(4, 3), characters
    // 5 to 7. In a text of 7 characters p2 = 8 still passes, as the end may lie just past the last
    // one. If the test fails, the source stays empty.
    if (p1 != -1 && p2 != -1 && p1 >= 1 && p2 >= p1 && static_cast<size_t>(p2 - 1) <= text.size()) {
      source = String(text.substr(static_cast<size_t>(p1 - 1), static_cast<size_t>(p2 - p1)));
    }
  }
  e->SetSource(source);
  // An empty result means success; otherwise it is the position of the mismatch, stored before
  // Fail so that the error points there.
  String bad = e->Finalize();
  if (!bad.empty()) {
    error_pos_ = bad;
    Fail(qsMessage(SIncompatibleTypes));
  }
  return e;
}

std::unique_ptr<TqsSetExpression> TqsILParser::BuildSet(TqsXMLItem* x, TqsScript* prog) {
  auto s = std::make_unique<TqsSetExpression>();
  for (int i = 0; i < x->Count(); ++i) {
    String cn = NameOf((*x)[i]);
    if (cn == u"expr") {
      s->AddItem(BuildExpression((*x)[i], prog));
    } else if (cn == u"range") {
      // A null item marks a range between its neighbours: expr, range, expr, expr gives four
      // items, the second of them null.
      s->AddItem(nullptr);
    }
  }
  return s;
}

// --- Designators

int TqsILParser::WithLookup(const String& name, TqsXMLItem* xi, TqsDesignator* d, TqsScript* prog) {
  // Walking backwards lets the innermost with statement win over the outer ones.
  for (auto it = with_list_.rbegin(); it != with_list_.rend(); ++it) {
    TqsCustomVariable* w = prog->FindLocal(it->first);
    if (w == nullptr) continue;
    TqsDesignatorItem* first = d->Link(0);
    if (w->Typ() == fvtVariant) {
      // The members of a variant are unknown here, so a name the script can already find takes
      // precedence. Returning 0 also ends the search through the outer with statements and leaves
      // the name to FindName.
      if (prog->Find(name) != nullptr) return 0;
      first->SetRef(w);
      d->Finalize();
      std::unique_ptr<TqsXMLItem> copy = CopyOf(xi);
      // The chain must start from the with variable at run time, so a node naming it is put in
      // front. This is done on a copy, which leaves the IL tree unchanged.
      auto* node = new TqsXMLItem();
      node->SetName(u"node");
      node->SetPropValue(u"text", it->first);
      node->SetPropValue(u"pos", first->SourcePos());
      copy->InsertItem(0, node);
      d->SetLateBindingXmlSource(std::move(copy));
      return 2;
    }
    TqsClassVariable* cv = prog->FindClass(w->TypeName());
    if (cv == nullptr) Fail(qsMessage(SUnknownType) + Quoted(w->TypeName()));
    if (TqsCustomVariable* member = cv->Find(name)) {
      first->SetRef(member);
      // The member's link moves to index 1 behind the with variable, so a bare Caption becomes two
      // links. Callers must then take the last link by count, not assume index 0.
      auto front = std::make_unique<TqsDesignatorItem>();
      front->SetRef(w);
      front->SetSourcePos(first->SourcePos());
      d->InsertLink(0, std::move(front));
      return 1;
    }
  }
  return 0;
}

void TqsILParser::BuildOLEChain(TqsXMLItem* xi, int from, TqsDesignator* d, TqsScript* prog) {
  for (int i = from; i < xi->Count(); ++i) {
    TqsXMLItem* y = (*xi)[i];
    error_pos_ = y->PropValue(u"pos");
    String yn = NameOf(y);
    if (yn == u"node") {
      String t = y->PropValue(u"text");
      // A bracket gets no link of its own; the expr children after it become arguments of the link
      // before.
      if (t == u"[") continue;
      auto* helper = prog->Add(String(), std::make_unique<TqsOLEHelper>(t));
      TqsDesignatorItem* link = d->AddLink();
      link->SetSourcePos(error_pos_);
      link->SetRef(helper);
    } else if (yn == u"expr" && d->Count() > 0) {
      TqsDesignatorItem* last = d->Link(d->Count() - 1);
      last->Add(BuildExpression(y, prog));
      // Each argument gets a matching variant parameter, so the parameter list grows in step with
      // the arguments.
      last->Ref()->Add(std::make_unique<TqsParamItem>(String(), fvtVariant, String(), false, false));
    }
  }
}

void TqsILParser::CompleteArguments(TqsDesignator* d, TqsScript* prog) {
  for (int i = 0; i < d->Count(); ++i) {
    TqsDesignatorItem* link = d->Link(i);
    TqsCustomVariable* ref = link->Ref();
    if (ref == nullptr || dynamic_cast<TqsDesignator*>(ref) != nullptr) continue;
    error_pos_ = link->SourcePos();
    if (link->Count() < ref->GetNumberOfRequiredParams()) Fail(qsMessage(SNotEnoughParams));
    if (link->Count() > ref->Count()) Fail(qsMessage(STooManyParams));
    // Omitted trailing arguments are filled from the defaults. With three parameters, one
    // required, and one argument given, k runs over 1 and 2. Afterwards both counts are equal, so
    // Params(k) exists for each argument checked below.
    for (int k = link->Count(); k < ref->Count(); ++k) {
      auto* e = link->Add(std::make_unique<TqsExpression>(program_));
      e->AddConst(ref->Params(k)->DefValue());
      (void)e->Finalize();
    }
    for (int k = 0; k < link->Count(); ++k) {
      auto* arg = static_cast<TqsCustomVariable*>(link->Item(k));
      // An argument without a position of its own reports errors at its link.
      error_pos_ = arg->SourcePos().empty() ? link->SourcePos() : arg->SourcePos();
      CheckTypes(ref->Params(k), arg, prog);
    }
  }
}

// Walks the children from left to right: a node appends a link that is resolved by the type of the
// link before it, and an expr becomes an argument of the latest link. The returns inside the loop
// hand back late-bound or automation chains, which skip CompleteArguments.
std::unique_ptr<TqsDesignator> TqsILParser::DoDesignator(TqsXMLItem* xi, TqsScript* prog, TqsEmitOp emit_op) {
  auto d = std::make_unique<TqsDesignator>(prog);
  const int n = xi->Count();
  for (int c = 0; c < n; ++c) {
    TqsXMLItem* y = (*xi)[c];
    error_pos_ = y->PropValue(u"pos");
    const String yn = NameOf(y);
    if (yn == u"expr") {
      if (d->Count() == 0) continue;
      d->Link(d->Count() - 1)->Add(BuildExpression(y, prog));
      continue;
    }
    if (yn == u"addr") {
      // The operand must be the only other child, so a longer chain is refused. Its name is stored
      // as string text and is not looked up here.
      if (n != 2) Fail(qsMessage(SVarRequired));
      TqsXMLItem* target = (*xi)[1];
      auto* text = prog->Add(String(), std::make_unique<TqsStringVariable>(String(), fvtString, String()));
      text->Str() = target->PropValue(u"text");
      TqsDesignatorItem* link = d->AddLink();
      link->SetSourcePos(target->PropValue(u"pos"));
      link->SetRef(text);
      break;
    }
    if (yn != u"node") continue;
    const String t = y->PropValue(u"text");
    TqsDesignatorItem* link = d->AddLink();
    link->SetSourcePos(error_pos_);
    if (d->Count() == 1) {
      int with = WithLookup(t, xi, d.get(), prog);
      if (with == 2) return d;
      if (with == 0) link->SetRef(FindName(t, prog));
      if (emit_op == emCreate) {
        // The last link is used because WithLookup may have put the with variable in front. Create
        // then becomes the last link, so the expr children that follow are its arguments.
        auto* cv = dynamic_cast<TqsClassVariable*>(d->Link(d->Count() - 1)->Ref());
        if (cv == nullptr) Fail(qsMessage(SClassRequired));
        TqsCustomVariable* create = cv->Find(u"Create");
        if (create == nullptr) Fail(qsMessage(SIdUndeclared) + Quoted(u"Create"));
        TqsDesignatorItem* call = d->AddLink();
        call->SetSourcePos(error_pos_);
        call->SetRef(create);
      }
      continue;
    }
    TqsDesignatorItem* p = d->Link(d->Count() - 2);
    TqsCustomVariable* r = p->Ref();
    auto* method = dynamic_cast<TqsMethodHelper*>(r);
    // An indexed member waits for its bracket until its flag is set. Until then its own type must
    // not be used to resolve the next node.
    const bool pending_index = method != nullptr && method->IndexMethod() && !p->Flag();
    TqsVarType k = r->Typ();
    if (k == fvtVariant && !pending_index) {
      Variant v = CompileTimeValue(r);
      const auto vt = v.VarType();
      if (platform::VarIsNull(v) || platform::VarIsEmpty(v)) {
        // The new link cannot be resolved without a value, so it is removed and the whole chain is
        // kept as XML for run time.
        d->DeleteLink(d->Count() - 1);
        d->Finalize();
        d->SetLateBindingXmlSource(CopyOf(xi));
        return d;
      }
      if (vt == platform::varString || vt == platform::varUString || vt == platform::varOleStr) {
        k = fvtString;
      } else if (vt == platform::varDispatch) {
        // BuildOLEChain starts again at child c and adds its own link for it, so this one would be
        // a duplicate.
        d->DeleteLink(d->Count() - 1);
        BuildOLEChain(xi, c, d.get(), prog);
        d->Finalize();
        return d;
      } else if (platform::VarIsArray(v)) {
        if (t != u"[") Fail(qsMessage(SIndexRequired));
        link->SetRef(FindName(u"__ArrayHelper", prog));
        continue;
      } else {
        TObject* object = qsObjectOf(v);
        if (object == nullptr) Fail(qsMessage(SIdUndeclared) + Quoted(t));
        k = fvtClass;
        // The variable itself takes the object's class name, which the fvtClass case below uses to
        // find members.
        r->SetTypeName(object->ClassName());
      }
    }
    if (pending_index) {
      // The bracket belongs to the member before it: its link is deleted and the index expressions
      // attach to p. With the flag set, a second bracket is resolved by the member's type instead.
      p->SetFlag(true);
      d->DeleteLink(d->Count() - 1);
      error_pos_ = p->SourcePos();
      if (t != u"[") Fail(qsMessage(SIndexRequired));
      continue;
    }
    switch (k) {
      case fvtString:
        if (t != u"[") Fail(qsMessage(SStringError));
        link->SetRef(FindName(u"__StringHelper", prog));
        break;
      case fvtClass: {
        TqsClassVariable* cv = prog->FindClass(r->TypeName());
        if (cv == nullptr) Fail(qsMessage(SUnknownType) + Quoted(r->TypeName()));
        if (t == u"[") {
          // The default property consumes this bracket, so it is marked as already indexed.
          // Otherwise in List[0][1] the second bracket would be taken as the first index of the
          // property.
          link->SetFlag(true);
          if (cv->DefProperty() == nullptr) {
            String msg = qsMessage(SClassError);
            size_t at = msg.find(u"%s");
            if (at != String::npos) msg.replace(at, 2, cv->Name());
            Fail(msg);
          }
          link->SetRef(cv->DefProperty());
          break;
        }
        link->SetRef(cv->Find(t));
        if (link->Ref() != nullptr) break;
        Variant v = CompileTimeValue(r);
        // A stored 0 counts as a nil object, just like Null and Empty.
        const bool no_object = platform::VarIsNull(v) || platform::VarIsEmpty(v) || v == Variant(0);
        // The partly resolved links are dropped down to the first one, and the designator becomes
        // a variant because its type is known only at run time.
        if (no_object && !prog->IsRunning() && prog->UseClassLateBinding()) {
          while (d->Count() > 1) d->DeleteLink(d->Count() - 1);
          d->Finalize();
          d->SetTyp(fvtVariant);
          d->SetLateBindingXmlSource(CopyOf(xi));
          return d;
        }
        auto* owner = dynamic_cast<platform::TComponent*>(qsObjectOf(v));
        if (owner != nullptr) {
          if (platform::TComponent* comp = owner->FindComponent(t)) {
            // The component found now is stored in a nameless script variable typed with its
            // class, so that later nodes can resolve members on it.
            auto* ref = prog->Add(String(), std::make_unique<TqsCustomVariable>(String(), fvtClass, comp->ClassName()));
            ref->SetStoredValue(qsObjectToVariant(comp));
            link->SetRef(ref);
          }
        }
        if (link->Ref() == nullptr) Fail(qsMessage(SIdUndeclared) + Quoted(t));
        break;
      }
      case fvtArray:
        // An array with an element item of its own uses that; the general helper serves the
        // others.
        link->SetRef(r->RefItem() != nullptr ? r->RefItem() : FindName(u"__ArrayHelper", prog));
        break;
      default:
        Fail(qsMessage(SArrayRequired));
    }
  }
  if (d->Count() == 0) Fail(qsMessage(SIdUndeclared) + Quoted(String()));
  if (emit_op == emFree) {
    TqsCustomVariable* last = d->Link(d->Count() - 1)->Ref();
    // Free is looked up on TObject whatever the class of the last link, so that link must hold an
    // object or a variant.
    if (last->Typ() != fvtClass && last->Typ() != fvtVariant) Fail(qsMessage(SClassRequired));
    TqsClassVariable* object_class = prog->FindClass(u"TObject");
    if (object_class == nullptr) Fail(qsMessage(SUnknownType) + Quoted(u"TObject"));
    TqsCustomVariable* free = object_class->Find(u"Free");
    if (free == nullptr) Fail(qsMessage(SIdUndeclared) + Quoted(u"Free"));
    TqsDesignatorItem* call = d->AddLink();
    call->SetSourcePos(error_pos_);
    call->SetRef(free);
  }
  d->Finalize();
  // The kind is known only after Finalize, so the specialised designator is made here. It must
  // borrow the links before the assignment, which destroys the general one.
  if (d->Kind() != dkOther) {
    std::unique_ptr<TqsDesignator> special;
    switch (d->Kind()) {
      case dkVariable:
        special = std::make_unique<TqsVariableDesignator>(prog);
        break;
      case dkStringArray:
        special = std::make_unique<TqsStringDesignator>(prog);
        break;
      default:
        special = std::make_unique<TqsArrayDesignator>(prog);
        break;
    }
    special->Borrow(d.get());
    d = std::move(special);
  }
  // Runs on the final designator, after any Create or Free link was added, so those calls are
  // checked as well.
  CompleteArguments(d.get(), prog);
  return d;
}

}  // namespace script
