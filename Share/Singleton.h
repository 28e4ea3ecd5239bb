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
  static T* Instance() { return instance_.load(); }

 protected:
  SingletonCls() { instance_.store(static_cast<T*>(this)); }
  virtual ~SingletonCls() { instance_.store(nullptr); }

 private:
  static inline std::atomic<T*> instance_{nullptr};
};

}  // namespace ShareCode
