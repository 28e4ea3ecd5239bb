// A 32-bit state word with bit operations, shared by the image controls and the worker pool.
#pragma once
#include <cstdint>

// Without a virtual destructor: it travels as a plain value, and the classes built on it are
// never deleted through it.
class CStateUtil {
 public:
  CStateUtil() = default;
  CStateUtil(const CStateUtil&) = default;
  CStateUtil& operator=(const CStateUtil&) = default;

  virtual CStateUtil& SetState(int32_t value) {
    state_ = value;
    return *this;
  }
  virtual int32_t AddState(uint32_t bits) {
    state_ = static_cast<int32_t>(static_cast<uint32_t>(state_) | bits);
    return state_;
  }
  virtual int32_t RemoveState(uint32_t bits) {
    state_ = static_cast<int32_t>(static_cast<uint32_t>(state_) & ~bits);
    return state_;
  }
  // Every given bit is set; no bits at all always test true.
  virtual bool TestState(uint32_t bits) { return (static_cast<uint32_t>(state_) & bits) == bits; }
  virtual int32_t GetState() { return state_; }

 private:
  int32_t state_ = 0;
};
