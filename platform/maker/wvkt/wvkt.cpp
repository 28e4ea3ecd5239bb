// The sibling product's module (wvkt.dll): an export interface of six operations whose fifth hands
// out an inner interface and whose sixth answers 0. What the operations do is the sibling product's
// business; here each call is one line in the machine's out/wvkt.jsonl, so a test sees what the
// product called and in which order.
#include <cstdint>

#include "qx/machine.h"

// The interfaces as the module publishes them; the callers declare the same two.
class IWvKTInner {
 public:
  virtual void Operation1() = 0;
  virtual void Operation2() = 0;
  virtual void Operation3() = 0;
  virtual void Operation4() = 0;
  virtual void Operation5() = 0;
  virtual void Operation6() = 0;
  virtual void Operation7() = 0;
  virtual void Operation8() = 0;
  virtual void Operation9() = 0;
  virtual void Operation10() = 0;
  virtual void Close() = 0;

 protected:
  ~IWvKTInner() = default;
};

class IWvKTExport {
 public:
  virtual void Operation1() = 0;
  virtual void Operation2() = 0;
  virtual void Operation3() = 0;
  virtual void Operation4() = 0;
  virtual IWvKTInner* GetInner() = 0;
  virtual int64_t QueryValue() = 0;

 protected:
  ~IWvKTExport() = default;
};

namespace {

void Record(const char* call, int op = 0) {
  qx::machine::Json line = {{"call", call}};
  if (op) line["op"] = op;
  qx::machine::RecordOut("wvkt.jsonl", line);
}

class Inner final : public IWvKTInner {
 public:
  void Operation1() override { Record("inner", 1); }
  void Operation2() override { Record("inner", 2); }
  void Operation3() override { Record("inner", 3); }
  void Operation4() override { Record("inner", 4); }
  void Operation5() override { Record("inner", 5); }
  void Operation6() override { Record("inner", 6); }
  void Operation7() override { Record("inner", 7); }
  void Operation8() override { Record("inner", 8); }
  void Operation9() override { Record("inner", 9); }
  void Operation10() override { Record("inner", 10); }
  // The product calls it before it lets the module go.
  void Close() override { Record("inner", 11); }
};

class Export final : public IWvKTExport {
 public:
  void Operation1() override { Record("export", 1); }
  void Operation2() override { Record("export", 2); }
  void Operation3() override { Record("export", 3); }
  void Operation4() override { Record("export", 4); }
  IWvKTInner* GetInner() override {
    Record("export", 5);
    return &inner_;
  }
  int64_t QueryValue() override {
    Record("export", 6);
    return 0;
  }

 private:
  Inner inner_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* GetExport() {
  static Export the;
  Record("GetExport");
  return &the;
}

__attribute__((visibility("default"))) void FreeExport() { Record("FreeExport"); }

}  // extern "C"
