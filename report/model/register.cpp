// Registration of the report object model's classes.
#include "report/model/register.h"

#include "platform/classes/class_registry.h"
#include "platform/graphics/graphics.h"
#include "report/model/band.h"
#include "report/model/cursors.h"
#include "report/model/db_dataset.h"
#include "report/model/frame.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/shape_view.h"
#include "report/model/styles.h"
#include "report/model/report.h"
#include "report/model/view.h"
#include "report/model/report_rtti.h"
#include "report/model/xml_serializer.h"
#include "script/script.h"

namespace report {

// Makes the report object model usable by name: the graphics classes are registered first, then
// the views, datasets and style classes, then bands, pages and cursors. The XML serializer and the
// script module of the report follow.
void RegisterReportModel() {
  platform::RegisterGraphics();
  platform::RegisterClasses({TqvxReport::StaticClass(), TqvxView::StaticClass(), TqvxUserDataSet::StaticClass(),
                             TqvxDBDataSet::StaticClass(), TqvxMemoView::StaticClass(),
                             TqvxSysMemoView::StaticClass(), TqvxLineView::StaticClass(),
                             TqvxShapeView::StaticClass(), TqvxPictureView::StaticClass(),
                             TqvxCustomMemoView::StaticClass(), TqvxCustomLineView::StaticClass(),
                             TqvxFrame::StaticClass(), TqvxHighlight::StaticClass(), TqvxStyleItem::StaticClass()});
  RegisterBands();
  RegisterPages();
  RegisterReportCursors();
  InstallXMLSerializer();
  // The initialiser of a static local runs once, so calling this function again adds no second
  // entry to the script module list. What is added is the factory function itself; no module is
  // created here.
  static const bool module_added = [] {
    script::qsRTTIModuleList().push_back(&TqvxReportRTTI::Create);
    return true;
  }();
  (void)module_added;
}

}  // namespace report
