// What the layer was asked for and does not do, said instead of dropped: one line per call and
// ignored value in the machine's out/unsupported.log.
#pragma once

namespace qx {

// Appends "call: <printf text>" to out/unsupported.log of the current machine, once per machine,
// call and text. Leaves the last error alone.
void Fixme(const char* call, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qx
