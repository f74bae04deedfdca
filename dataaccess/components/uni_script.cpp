// The universal script executor and table dump.
#include "dataaccess/components/uni_script.h"

#include "platform/classes/class_describer.h"
#include "platform/core/datetime.h"

namespace uni {

PLATFORM_CLASS_INFO(TUniScript) {}
PLATFORM_CLASS_INFO(TUniDump) {}

// The cast yields null both when there is no connection and when it is not a TUniConnection, and
// callers take null as "no provider".
TUniProvider* TUniScript::UsedProvider() const {
  auto* c = dynamic_cast<TUniConnection*>(UsedConnection());
  return c != nullptr ? c->Provider() : nullptr;
}

// A cached processor belongs to the provider that made it, so it is refused once the connection
// reports another one.
bool TUniScript::ProcessorFits(const TDAScriptProcessor* processor) const {
  return processor != nullptr && processor_provider_ == UsedProvider();
}

std::unique_ptr<TDAScriptProcessor> TUniScript::CreateProcessor() {
  // Recorded even when null, so a processor made by the base class goes on fitting while there is
  // still no provider.
  processor_provider_ = UsedProvider();
  return processor_provider_ != nullptr ? processor_provider_->CreateScriptProcessor(this)
                                        : TDAScript::CreateProcessor();
}

std::unique_ptr<TCustomDASQL> TUniScript::CreateSQLCommand() {
  // Created without an owner, because the returned unique_ptr holds it.
  auto sql = std::make_unique<TUniSQL>(nullptr);
  sql->SetAutoCommit(false);
  return sql;
}

TUniProvider* TUniDump::UsedProvider() const {
  auto* c = dynamic_cast<TUniConnection*>(Connection());
  return c != nullptr ? c->Provider() : nullptr;
}

bool TUniDump::ProcessorFits(const TDADumpProcessor* processor) const {
  return processor != nullptr && processor_provider_ == UsedProvider();
}

std::unique_ptr<TDADumpProcessor> TUniDump::CreateProcessor() {
  processor_provider_ = UsedProvider();
  return processor_provider_ != nullptr ? processor_provider_->CreateDumpProcessor(this)
                                        : TDADump::CreateProcessor();
}

std::unique_ptr<TDAScript> TUniDump::CreateScript() { return std::make_unique<TUniScript>(nullptr); }

String TUniDump::GetHeader() {
  String header = u"-- Table dump";
  // Any other kind of connection gets a header with just the title and the time.
  if (auto* c = dynamic_cast<TUniConnection*>(Connection())) {
    header += u" of " + c->ProviderName() + u" database " + c->Database();
    // The server version is requested only while connected, so a dump on a closed connection omits
    // that line.
    if (c->Connected()) header += u"\r\n-- Server version: " + c->ServerVersionFull();
  }
  header += u"\r\n-- Written " + platform::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", platform::Now());
  return header;
}

}  // namespace uni
