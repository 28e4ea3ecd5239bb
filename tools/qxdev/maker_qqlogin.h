// qxdev maker qqlogin URL [--wait-load] [--click NAME] [--advance MS] [--dpi N] [--shot PNG]...
#pragma once
#include <string>
#include <vector>

namespace qxdev {

// The QQ sign-in window on URL with the steps in the order given: "view loading|error|page WxH"
// at each change, "shot PNG WxH", then WM_CLOSE and "end CODE". 1 when a step could not be done.
int MakerQQLogin(const std::vector<std::string>& args);

}  // namespace qxdev
