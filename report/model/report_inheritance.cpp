// Rebasing a report on a template: the template becomes the report's
// parent and the report's own objects are merged into it.
#include <functional>
#include <set>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/list.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/classes/typinfo.h"
#include "platform/core/path_str.h"
#include "platform/core/sysstr.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/utils.h"
#include "report/model/xml_serializer.h"
#include "script/script.h"

namespace report {

using namespace platform;

namespace {

// Rebuilds a report on top of a template: InheritFromTemplate copies the report, lets
// SetParentReport bring in the template, then uses this struct to merge the copy back. Merge walks
// the copy's tree, matching pages by name and creating what has no counterpart. References travel
// by name: CopyProperties collects them in fixups, each rename patches the entries gathered so
// far, and ResolveReferences sets the pointers once the tree is in place. The copy must outlive
// the merge, since its objects are read and renamed throughout.
struct Merger {
  TqvxReport* report;
  TqvxReport* copy;
  bool delete_mode;
  std::vector<TqvxFixupItem> fixups;
  std::set<TqvxComponent*> merged_pages;

  // Patches the names collected so far; objects serialized later are written with the names their
  // targets hold by then.
  void RenameReferences(const String& from, const String& to) {
    for (TqvxFixupItem& fixup : fixups) {
      if (CompareText(fixup.value, from) == 0) fixup.value = to;
    }
  }

  void CopyProperties(TqvxComponent* dest, TqvxComponent* source) {
    TqvxXMLSerializer serializer(nullptr);
    serializer.SetOwner(copy);  // references are written by name
    // For the report itself, values at their default are left out, so the template's settings
    // survive there; for pages and objects they are written, so a default in the copy overrides
    // the template's value.
    serializer.SetSerializeDefaultValues(dest != report);
    serializer.XMLToObj(serializer.ObjToXML(source), dest);
    serializer.CopyFixupList(fixups);
  }

  // `source`'s children get new names: the new object's unique name, which
  // any other object of the copy that holds it gives up in turn.
  String Rename(TqvxComponent* fresh, TqvxComponent* child) {
    fresh->CreateUniqueName();
    const String name = fresh->Name();
    if (TqvxComponent* holder = copy->FindObject(name); holder != nullptr && holder != child) {
      const String old = holder->Name();
      holder->CreateUniqueName();
      // Must run before the caller renames old_name. Say Memo1 clashes and its new object is named
      // Memo2, while the copy's own Memo2 becomes Memo3: references go from Memo2 to Memo3 first,
      // then from Memo1 to Memo2. The other way round both would end at Memo3.
      RenameReferences(old, holder->Name());
    }
    child->SetName(name);
    return name;
  }

  void Merge(TqvxComponent* dest, TqvxComponent* source) {
    CopyProperties(dest, source);
    for (int i = 0; i < source->ObjectCount(); ++i) {
      TqvxComponent* child = source->ObjectAt(i);
      // A page already merged through its subreport is passed over when the loop meets it as a
      // child.
      if (merged_pages.count(child) != 0) continue;
      const bool is_page = dynamic_cast<TqvxPage*>(child) != nullptr;
      TqvxComponent* counterpart = child->Name().empty() ? nullptr : report->FindObject(child->Name());
      String old_name = child->Name();
      bool renamed = false;
      // Only pages merge into an object of the same name. Another object that clashes is dropped
      // with its children in delete mode, or else gets a new object and a new name.
      if (counterpart != nullptr && !is_page) {
        if (delete_mode) continue;
        child->SetName(String());
        counterpart = nullptr;
        renamed = true;
      }
      if (counterpart == nullptr) {
        counterpart = static_cast<TqvxComponent*>(CreateComponent(child->ClassType(), dest));
        if (renamed) {
          const String name = Rename(counterpart, child);
          RenameReferences(old_name, name);
          if (auto* data_set = dynamic_cast<TqvxDataSet*>(child)) {
            data_set->SetUserName(name);
            report->DataSets()->Add(static_cast<TqvxDataSet*>(counterpart));
          }
        } else if (!child->Name().empty()) {
          counterpart->SetName(child->Name());
        }
      }
      if (auto* subreport = dynamic_cast<TqvxSubreport*>(child); subreport != nullptr && subreport->Page() != nullptr) {
        TqvxReportPage* source_page = subreport->Page();
        auto* page = new TqvxReportPage(report);
        page->Assign(source_page);
        page->CreateUniqueName();
        RenameReferences(source_page->Name(), page->Name());
        merged_pages.insert(source_page);
        Merge(page, source_page);
      }
      Merge(counterpart, child);
    }
  }

  // Runs after the whole merge because a reference may point at an object merged later. A name
  // that is not found, or whose object is of the wrong class, leaves the property as it is.
  void ResolveReferences() {
    for (const TqvxFixupItem& fixup : fixups) {
      TComponent* found = report->FindObject(fixup.value);
      if (found == nullptr) {
        try {
          found = qvxFindComponentByName(report, fixup.value);
        } catch (const Exception&) {
          continue;
        }
      }
      if (found == nullptr) continue;
      TClass wanted = GetObjectPropClass(fixup.prop);
      if (wanted == nullptr || found->InheritsFrom(wanted)) SetObjectProp(fixup.obj, fixup.prop, found);
    }
  }
};

// A copy made with AssignAll still refers to the objects of its source:
// such references are turned to the objects of the same name in `root`'s
// report.
void RebindReferences(TqvxComponent* root, TqvxReport* source) {
  TqvxReport* target = root->Report();
  std::vector<TqvxComponent*> objects{root};
  TList* all = root->AllObjects();
  for (int i = 0; i < all->Count(); ++i) objects.push_back(static_cast<TqvxComponent*>(all->Items(i)));
  for (TqvxComponent* object : objects) {
    for (PPropInfo prop : GetPropInfos(object->ClassType())) {
      if (prop->PropType->Kind != tkClass || prop->Getter == nullptr || prop->Setter == nullptr) continue;
      auto* value = dynamic_cast<TqvxComponent*>(GetObjectProp(object, prop));
      if (value == nullptr || value->Report() != source) continue;
      // A name missing in the target gives null, which clears the property instead of leaving it
      // pointing into the other report.
      SetObjectProp(object, prop, target->FindObject(value->Name()));
    }
  }
}

// Comment brackets around the template's script, by language.
std::pair<String, String> CommentMarks(const String& language) {
  if (language == u"C++Script" || language == u"JScript") return {u"/*", u"*/"};
  if (language == u"BasicScript") return {u"/\\", u"/\\"};
  if (language == u"PascalScript") return {u"{", u"}"};
  return {};
}

}  // namespace

TqvxInheritFormHook& qvxInheritFormHook() {
  static TqvxInheritFormHook hook;
  return hook;
}

bool TqvxReport::InheritFromTemplate(const String& templ_name, TqvxInheriteMode inherite_mode) {
  if (templ_name == file_name_) return false;
  // A template that is not there leaves the report as it is.
  if (!OnLoadTemplate && !FileExists(templ_name)) return false;
  auto copy = std::make_unique<TqvxReport>(nullptr);
  copy->AssignAll(this);
  // Done before the template comes in, since that replaces the objects the copy still points at.
  RebindReferences(copy.get(), this);
  SetParentReport(ExtractRelativePath(file_name_, templ_name));

  // Same-named pages are merged with each other, so they do not count as a clash.
  bool clash = false;
  TList* all = copy->AllObjects();
  for (int i = 0; i < all->Count() && !clash; ++i) {
    auto* object = static_cast<TqvxComponent*>(all->Items(i));
    clash = dynamic_cast<TqvxPage*>(object) == nullptr && !object->Name().empty() &&
            FindObject(object->Name()) != nullptr;
  }
  bool delete_mode = inherite_mode == imDelete;
  if (clash && inherite_mode == imDefault) {
    if (!qvxInheritFormHook() || !qvxInheritFormHook()(delete_mode)) {
      // Cancelled: the report's own content comes back.
      SetParentReport(String());
      AssignAll(copy.get());
      RebindReferences(this, copy.get());
      return false;
    }
  }

  // The template's script is taken now, before the merge writes the report's own properties over
  // it.
  TStringList template_script;
  template_script.Assign(ScriptText());
  Merger merger{this, copy.get(), delete_mode, {}, {}};
  merger.Merge(this, copy.get());
  const auto [open, close] = CommentMarks(script_->SyntaxType().empty() ? script_language_ : script_->SyntaxType());
  script_text_->Add(open);
  script_text_->Add(u"**********Script from parent report**********");
  script_text_->AddStrings(template_script);
  script_text_->Add(close);
  for (int i = 0; i < data_sets_->Count(); ++i) {
    TqvxDataSetItem* item = data_sets_->ItemAt(i);
    // Looks each entry up again in the merged report; when nothing is found, SetDataSet clears
    // both the link and the name.
    item->SetDataSet(FindDataSet(item->DataSet(), item->DataSetName()));
  }
  merger.ResolveReferences();
  return true;
}

}  // namespace report
