// TUniSQLMonitor: the SQL monitor of the universal components, the class
// their connections name. The first instance created in the process is the
// class's active monitor; later ones receive no events, and none takes over
// when the first is destroyed.
#pragma once

#include "dataaccess/components/da_sql_monitor.h"

namespace uni {

class TUniSQLMonitor : public TCustomDASQLMonitor {
  PLATFORM_CLASS(TUniSQLMonitor, TCustomDASQLMonitor)

 public:
  explicit TUniSQLMonitor(TComponent* owner);
  ~TUniSQLMonitor() override;

  // Its active instance; caption "Merovex".
  [[nodiscard]] static const TDASQLMonitorClass& MonitorClass();
  [[nodiscard]] const TDASQLMonitorClass& GetMonitorClass() const override { return MonitorClass(); }

  // The function a pool manager reports its pools' events to
  // (dataaccess::TPoolMessageProc); it calls this class's PoolMessage hook.
  static void PoolMessageProc(dataaccess::TCRConnectionPool* pool, const String& text, bool with_parameters,
                              bool with_count);
};

}  // namespace uni
