// A project-built module for libloader_test, loaded by name as "qxloadtest.dll".
#include <windows.h>

extern "C" {

int LoaderAdd(int a, int b) { return a + b; }

// One counter per mapping: a second load of the same file sees the first one's count.
int LoaderCount() {
  static int count = 0;
  return ++count;
}

}  // extern "C"
