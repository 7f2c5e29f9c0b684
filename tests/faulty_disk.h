// A Disk that makes the real calls, but fails a chosen one at its n-th time, or marks a signal
// just before it, so that a test reaches any failure of a replacement on either system.
#pragma once

#include "disk.h"
#include "interrupt.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ks {

using Call = DiskCall;

class FaultyDisk : public Disk {
public:
  // The n-th call (from 1) fails with error; a close closes the file all the same. With a text,
  // only calls with a path that holds it count (a call on a handle has none).
  FaultyDisk &Fail(Call call, int n, SysError error, std::string text = "") {
    rules_.push_back({call, n, error, 0, std::move(text), {}});
    return *this;
  }
  // A signal comes just before the n-th call, which is then made.
  FaultyDisk &Signal(Call call, int n, int signal, std::string text = "") {
    rules_.push_back({call, n, 0, signal, std::move(text), {}});
    return *this;
  }
  // What another program does just before the n-th call, which is then made.
  FaultyDisk &Before(Call call, int n, std::function<void()> act, std::string text = "") {
    rules_.push_back({call, n, 0, 0, std::move(text), std::move(act)});
    return *this;
  }
  int Calls(Call call) const { return counts_[static_cast<int>(call)]; }
  // The first path of each call of a kind, in their order.
  const std::vector<std::string> &Paths(Call call) const { return paths_[static_cast<int>(call)]; }
  // Signals that the run did not take, as a handler is told: the process would end at once.
  int SignalsEndingTheProcess() const { return ending_; }

protected:
  SysError Fault(Call call, std::initializer_list<std::string_view> paths) override {
    ++counts_[static_cast<int>(call)];
    if (paths.size() > 0)
      paths_[static_cast<int>(call)].emplace_back(*paths.begin());
    SysError error = 0;
    for (Rule &rule : rules_) {
      if (rule.On != call)
        continue;
      bool counts = rule.Text.empty();
      for (const std::string_view path : paths)
        counts = counts || path.find(rule.Text) != std::string_view::npos;
      if (counts && ++rule.Seen == rule.N) {
        if (rule.Act)
          rule.Act();
        else if (rule.Signal != 0)
          ending_ += MarkInterrupted(rule.Signal) ? 0 : 1;
        else if (error == 0)
          error = rule.Error;
      }
    }
    return error;
  }

private:
  struct Rule {
    Call On;
    int N;
    SysError Error;
    int Signal;
    std::string Text;
    std::function<void()> Act;
    int Seen = 0;
  };

  std::vector<Rule> rules_;
  std::array<int, static_cast<int>(Call::Count)> counts_{};
  std::array<std::vector<std::string>, static_cast<int>(Call::Count)> paths_;
  int ending_ = 0;
};

} // namespace ks
