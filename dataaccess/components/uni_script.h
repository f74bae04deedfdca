// The script executor and the table dump over a universal connection: their
// processors come from the connection's provider, their statements run
// through TUniSQL.
#pragma once

#include "dataaccess/components/da_dump.h"
#include "dataaccess/components/da_script.h"
#include "dataaccess/components/uni.h"

namespace uni {

// Chooses its processor by the provider of the connection in use and falls back to the base class
// processor when there is none.
class TUniScript : public TDAScript {
  PLATFORM_CLASS(TUniScript, TDAScript)

 public:
  explicit TUniScript(platform::TComponent* owner) : TDAScript(owner) {}

 protected:
  [[nodiscard]] bool ProcessorFits(const TDAScriptProcessor* processor) const override;
  [[nodiscard]] std::unique_ptr<TDAScriptProcessor> CreateProcessor() override;
  [[nodiscard]] std::unique_ptr<TCustomDASQL> CreateSQLCommand() override;

 private:
  [[nodiscard]] TUniProvider* UsedProvider() const;
  // Provider recorded by the last CreateProcessor call, not owned here. Null means that no
  // processor was made yet or that the base class made it.
  const TUniProvider* processor_provider_ = nullptr;
};

// Follows the same provider rule as TUniScript, and creates a TUniScript where the dump needs a
// script.
class TUniDump : public TDADump {
  PLATFORM_CLASS(TUniDump, TDADump)

 public:
  explicit TUniDump(platform::TComponent* owner) : TDADump(owner) {}

 protected:
  [[nodiscard]] bool ProcessorFits(const TDADumpProcessor* processor) const override;
  [[nodiscard]] std::unique_ptr<TDADumpProcessor> CreateProcessor() override;
  [[nodiscard]] std::unique_ptr<TDAScript> CreateScript() override;
  [[nodiscard]] String GetHeader() override;

 private:
  [[nodiscard]] TUniProvider* UsedProvider() const;
  // Compared by address in ProcessorFits to notice a change of provider; not owned.
  const TUniProvider* processor_provider_ = nullptr;
};

}  // namespace uni
