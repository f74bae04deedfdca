// A headless main loop for timer tests: counts timer starts and stops, can
// refuse timers, and a fixture that installs it and runs it with a guard.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/classes/main_loop.h"
#include "platform/core/sysexcept.h"

namespace kvdtest {

class CountingLoop : public platform::TMainLoop {
 public:
  void Post(std::function<void()> call) override { inner_->Post(std::move(call)); }
  bool ProcessMessages() override { return inner_->ProcessMessages(); }
  bool WaitAndProcess(int timeout_ms) override { return inner_->WaitAndProcess(timeout_ms); }
  bool WaitWithoutInput(int timeout_ms) override { return inner_->WaitWithoutInput(timeout_ms); }
  void Run() override { inner_->Run(); }
  void Terminate() override { inner_->Terminate(); }
  bool Terminated() const override { return inner_->Terminated(); }
  bool RunModal(const std::function<bool()>& done) override { return inner_->RunModal(done); }
  platform::TTimerId AddTimer(uint32_t interval_ms, std::function<void()> callback, bool one_shot) override {
    if (refuse) return 0;
    ++adds;
    last_interval = interval_ms;
    return inner_->AddTimer(interval_ms, std::move(callback), one_shot);
  }
  void KillTimer(platform::TTimerId id) override {
    ++kills;
    inner_->KillTimer(id);
  }

  bool refuse = false;
  int adds = 0;
  int kills = 0;
  uint32_t last_interval = 0;

 private:
  std::unique_ptr<platform::TMainLoop> inner_ = platform::CreateHeadlessMainLoop();
};

// Installs a CountingLoop for each test and puts the previous loop back.
class CountingLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loop = std::make_unique<CountingLoop>();
    loop_ = loop.get();
    previous_ = platform::SetMainLoop(std::move(loop));
  }
  void TearDown() override {
    platform::SetMainLoop(std::move(previous_));
    platform::SetApplicationExceptionHandler(nullptr);
  }
  // Runs the loop until `done` or a 5 s guard; false when the guard ended it.
  bool RunUntil(const std::function<bool()>& done) {
    bool timed_out = false;
    const platform::TTimerId guard = loop_->AddTimer(5000, [&] { timed_out = true; }, true);
    loop_->RunModal([&] { return done() || timed_out; });
    loop_->KillTimer(guard);
    return !timed_out;
  }

  CountingLoop* loop_ = nullptr;

 private:
  std::unique_ptr<platform::TMainLoop> previous_;
};

}  // namespace kvdtest
