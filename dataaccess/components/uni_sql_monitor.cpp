// The universal SQL monitor class and its process-wide active instance.
#include "dataaccess/components/uni_sql_monitor.h"

#include <atomic>
#include <type_traits>

#include "dataaccess/common/cr_connection_pool.h"
#include "platform/classes/class_describer.h"

namespace uni {

namespace {

std::atomic<TUniSQLMonitor*> g_active_monitor{nullptr};

class TUniSQLMonitorClass : public TDASQLMonitorClass {
 public:
  [[nodiscard]] TCustomDASQLMonitor* ActiveMonitor() const override { return g_active_monitor.load(); }
  [[nodiscard]] String GetCaption() const override { return u"Merovex"; }
};

}  // namespace

PLATFORM_CLASS_INFO(TUniSQLMonitor) {}

TUniSQLMonitor::TUniSQLMonitor(TComponent* owner) : TCustomDASQLMonitor(owner, true) {
  TUniSQLMonitor* none = nullptr;
  g_active_monitor.compare_exchange_strong(none, this);
  ActivateOnCreate();
}

TUniSQLMonitor::~TUniSQLMonitor() {
  SetActive(false);
  TUniSQLMonitor* self = this;
  g_active_monitor.compare_exchange_strong(self, nullptr);
}

// The manager passes the two flags in the other order than the hook takes them.
void TUniSQLMonitor::PoolMessageProc(dataaccess::TCRConnectionPool* pool, const String& text, bool with_parameters,
                                     bool with_count) {
  MonitorClass().PoolMessage(pool, text, with_count, with_parameters);
}
static_assert(std::is_same_v<decltype(&TUniSQLMonitor::PoolMessageProc), dataaccess::TPoolMessageProc>);

const TDASQLMonitorClass& TUniSQLMonitor::MonitorClass() {
  static const TUniSQLMonitorClass kClass;
  return kClass;
}

}  // namespace uni
