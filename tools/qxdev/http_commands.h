// qxdev http: the download and request commands beside get.
#pragma once
#include <string>
#include <vector>

namespace qxdev::http {

// -1 for a command it does not know; otherwise the exit code.
int Command(const std::string& command, const std::vector<std::string>& args);

}  // namespace qxdev::http
