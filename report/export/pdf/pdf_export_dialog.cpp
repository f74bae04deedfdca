// The PDF options dialog's captions and values.
#include "report/export/pdf/pdf_export_dialog.h"

#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"
#include "report/export/pdf/pdf_export.h"
#include "report/model/resources.h"

namespace report {

using platform::String;

// Moves the PDF options between the filter and the dialog's controls, and captions those controls
// from numbered resource texts. Tables pair control names with resource ids, permission bits or
// filter fields, and loops walk them. One Exchange routine serves both directions from the same
// tables, so what is shown and what is stored cannot drift apart.
PLATFORM_CLASS_INFO(TqvxPDFExportDialog) {}

namespace {

struct CaptionId {
  const char16_t* control;
  int id;
};

// Names here must match the dialog's controls, as they are the only link between a row and its
// control. Row order has no effect.
constexpr CaptionId kCaptions[] = {
    {u"ExportPage", 107},    {u"GroupQuality", 8},       {u"CompressedCB", 8701},  {u"EmbeddedCB", 8702},
    {u"PrintOptCB", 8703},   {u"OutlineCB", 8704},       {u"BackgrCB", 8705},      {u"OpenCB", 8706},
    {u"InfoPage", 8972},     {u"DocInfoGB", 8971},       {u"TitleL", 8973},        {u"AuthorL", 8974},
    {u"SubjectL", 8975},     {u"KeywordsL", 8976},       {u"CreatorL", 8977},      {u"ProducerL", 8978},
    {u"SecurityPage", 8962}, {u"SecGB", 8979},           {u"OwnPassL", 8964},      {u"UserPassL", 8965},
    {u"PermGB", 8980},       {u"PrintCB", 8966},         {u"ModCB", 8967},         {u"CopyCB", 8968},
    {u"AnnotCB", 8969},      {u"ViewerPage", 8981},      {u"ViewerGB", 8982},      {u"HideToolbarCB", 8983},
    {u"HideMenubarCB", 8984}, {u"HideWindowUICB", 8985}, {u"FitWindowCB", 8986},   {u"CenterWindowCB", 8987},
    {u"PrintScalingCB", 8988},
};

struct Permission {
  const char16_t* control;
  TqvxPDFEncBit bit;
};

// Read in both directions by Exchange, so a further permission needs one row here and a caption
// row above.
constexpr Permission kPermissions[] = {
    {u"PrintCB", ePrint}, {u"ModCB", eModify}, {u"CopyCB", eCopy}, {u"AnnotCB", eAnnot}};

}  // namespace

void TqvxPDFExportDialog::SetCaptions() {
  SetCaption(qvxResourceTextById(8700));
  for (const auto& c : kCaptions) Caption(c.control, c.id);
}

void TqvxPDFExportDialog::Exchange(TqvxPDFExport& filter, bool store) {
  // Member pointers let one row serve both reading and writing: with `store`, a ticked
  // CompressedCB sets filter.Compressed to true; without it, that field sets the tick.
  const std::pair<const char16_t*, bool TqvxPDFExport::*> boxes[] = {
      {u"CompressedCB", &TqvxPDFExport::Compressed},     {u"EmbeddedCB", &TqvxPDFExport::EmbeddedFonts},
      {u"PrintOptCB", &TqvxPDFExport::PrintOptimized},   {u"OutlineCB", &TqvxPDFExport::Outline},
      {u"BackgrCB", &TqvxPDFExport::Background},         {u"HideToolbarCB", &TqvxPDFExport::HideToolbar},
      {u"HideMenubarCB", &TqvxPDFExport::HideMenubar},   {u"HideWindowUICB", &TqvxPDFExport::HideWindowUI},
      {u"FitWindowCB", &TqvxPDFExport::FitWindow},       {u"CenterWindowCB", &TqvxPDFExport::CenterWindow},
      {u"PrintScalingCB", &TqvxPDFExport::PrintScaling},
  };
  const std::pair<const char16_t*, String TqvxPDFExport::*> edits[] = {
      {u"TitleE", &TqvxPDFExport::Title},       {u"AuthorE", &TqvxPDFExport::Author},
      {u"SubjectE", &TqvxPDFExport::Subject},   {u"KeywordsE", &TqvxPDFExport::Keywords},
      {u"CreatorE", &TqvxPDFExport::Creator},   {u"ProducerE", &TqvxPDFExport::Producer},
  };
  if (store) {
    // Passwords are taken as typed. A character the PDF's 8-bit encoding lacks shows up only
    // later, when Start fails.
    filter.OwnerPassword = Edit(u"OwnPassE")->Text();
    filter.UserPassword = Edit(u"UserPassE")->Text();
    TqvxPDFEncBits flags;
    // The set starts empty, so an unticked box withdraws a permission the filter had before. With
    // only PrintCB and CopyCB ticked, the result is ePrint and eCopy.
    for (const auto& p : kPermissions)
      if (CheckBox(p.control)->Checked()) flags.Include(p.bit);
    filter.SetProtectionFlags(flags);
    for (const auto& [name, field] : boxes) filter.*field = CheckBox(name)->Checked();
    for (const auto& [name, field] : edits) filter.*field = Edit(name)->Text();
    // Storing ends here; the lines below run only when filling the controls.
    return;
  }
  for (const auto& [name, field] : boxes) CheckBox(name)->SetChecked(filter.*field);
  // An outline the report's preview rules out cannot be switched on.
  CheckBox(u"OutlineCB")->SetEnabled(filter.Outline);
  for (const auto& [name, field] : edits) Edit(name)->SetText(filter.*field);
  Edit(u"OwnPassE")->SetText(filter.OwnerPassword);
  Edit(u"UserPassE")->SetText(filter.UserPassword);
  for (const auto& p : kPermissions) CheckBox(p.control)->SetChecked(filter.ProtectionFlags().Contains(p.bit));
}

}  // namespace report
