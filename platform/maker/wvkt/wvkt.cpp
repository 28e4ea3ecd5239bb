// The sibling product's module (wvkt.dll): an export interface of six operations whose fifth hands
// out an inner interface and whose sixth answers 0. What the operations do is the sibling product's
// business; here each call is one line in the machine's out/wvkt.jsonl, so a test sees what the
// product called and in which order.
#include <cstdint>

#include "qx/machine.h"

namespace {

void Record(const char* call, int op = 0) {
  qx::machine::Json line = {{"call", call}};
  if (op) line["op"] = op;
  qx::machine::RecordOut("wvkt.jsonl", line);
}

class Inner {
 public:
  virtual void Operation1() { Record("inner", 1); }
  virtual void Operation2() { Record("inner", 2); }
  virtual void Operation3() { Record("inner", 3); }
  virtual void Operation4() { Record("inner", 4); }
  virtual void Operation5() { Record("inner", 5); }
  virtual void Operation6() { Record("inner", 6); }
  virtual void Operation7() { Record("inner", 7); }
  virtual void Operation8() { Record("inner", 8); }
  virtual void Operation9() { Record("inner", 9); }
  virtual void Operation10() { Record("inner", 10); }
  // The product calls it before it lets the module go.
  virtual void Operation11() { Record("inner", 11); }
};

class Export {
 public:
  virtual void Operation1() { Record("export", 1); }
  virtual void Operation2() { Record("export", 2); }
  virtual void Operation3() { Record("export", 3); }
  virtual void Operation4() { Record("export", 4); }
  virtual Inner* Operation5() {
    Record("export", 5);
    return &inner_;
  }
  virtual int64_t Operation6() {
    Record("export", 6);
    return 0;
  }

 private:
  Inner inner_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* GetExport() {
  static Export* the = new Export;
  Record("GetExport");
  return the;
}

__attribute__((visibility("default"))) void FreeExport() { Record("FreeExport"); }

}  // extern "C"
