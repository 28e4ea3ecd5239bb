// A value made from the current machine, made again after a machine switch or reload.
#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "qx/machine.h"

namespace qx::machine {

template <class T>
class PerMachine {
 public:
  explicit PerMachine(std::function<std::shared_ptr<T>()> build) : build_(std::move(build)) {
    OnReload([this] { Drop(); });
  }
  std::shared_ptr<T> Get() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (value_) return value_;
    }
    auto built = build_();  // outside the lock: building reads the machine
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value_) value_ = built;
    return value_;
  }
  void Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.reset();
  }

 private:
  std::function<std::shared_ptr<T>()> build_;
  std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace qx::machine
