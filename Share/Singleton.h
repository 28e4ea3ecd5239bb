// Base of the shared library's singletons: the one live instance of T, known process-wide while it
// exists.
#pragma once
#include <atomic>

namespace ShareCode {

template <class T>
class SingletonCls {
 public:
  SingletonCls(const SingletonCls&) = delete;
  SingletonCls& operator=(const SingletonCls&) = delete;

  // The live instance; null before it is made and after it is destroyed.
  static T* Instance() { return static_cast<T*>(instance_.load()); }

 protected:
  // Kept as the base until it is asked for: the derived object does not exist yet here.
  SingletonCls() { instance_.store(this); }
  virtual ~SingletonCls() { instance_.store(nullptr); }

 private:
  static inline std::atomic<SingletonCls*> instance_{nullptr};
};

}  // namespace ShareCode
