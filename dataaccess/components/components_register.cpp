// The class list of the data-access components library.
#include "dataaccess/components/components_register.h"

#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_metadata.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/components/da_update_sql.h"
#include "dataaccess/components/uni_sql_monitor.h"
#include "platform/classes/class_registry.h"

namespace uni {

// Hands the class references over in a single RegisterClasses call, which must run before
// definitions naming these classes are read. A class left out of the list is not registered here,
// so a new one needs both an entry and its header included above.
void RegisterComponentsClasses() {
  platform::RegisterClasses({TTracelinkOptions::StaticClass(), TUniSQLMonitor::StaticClass(),
                             TDATransaction::StaticClass(), TCustomDASQL::StaticClass(),
                             TCRDataSource::StaticClass(), TCustomDADataSet::StaticClass(),
                             TDAParams::StaticClass(), TDAParam::StaticClass(), TMacros::StaticClass(),
                             TMacro::StaticClass(), TCustomDAUpdateSQL::StaticClass(),
                             TDAMetaData::StaticClass()});
}

}  // namespace uni
