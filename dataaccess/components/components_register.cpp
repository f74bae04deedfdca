// The class list of the data-access components library.
#include "dataaccess/components/components_register.h"

#include "dataaccess/components/uni_sql_monitor.h"
#include "platform/classes/class_registry.h"

namespace uni {

void RegisterComponentsClasses() {
  platform::RegisterClasses({TTracelinkOptions::StaticClass(), TUniSQLMonitor::StaticClass()});
}

}  // namespace uni
