// The process's script host: pages without a script part get one that does nothing.
#include "internal.h"

namespace qx::wke {

namespace {

ScriptHost* g_host = nullptr;  // set once by the script part's static registration

}  // namespace

ScriptHost& Scripts() {
  static ScriptHost none;
  return g_host ? *g_host : none;
}

void SetScriptHost(ScriptHost* host) { g_host = host; }

}  // namespace qx::wke
