// The server's TLS files: ca.pem, server.pem and server.key in one folder, made when absent.
#pragma once
#include <filesystem>
#include <string>

namespace maker {

// Makes the three files when none of them exists (the folder too); with all three present,
// checks that they can be used. False with the reason otherwise.
bool PrepareTls(const std::filesystem::path& dir, std::string* error);

}  // namespace maker
