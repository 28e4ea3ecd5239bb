// Where a machine made with the default description keeps the program, as its folder holds them:
// the product's own folder, and the program folder one level below it (the program folder's own
// entries; the build shows through below it).
#pragma once

namespace qx::test {

constexpr char kProductHost[] = "drives/C/Program Files/QXReNewSystem";
constexpr char kProgramHost[] = "drives/C/Program Files/QXReNewSystem/bin";

}  // namespace qx::test
