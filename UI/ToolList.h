// The toolbox's catalogue from the maker's API host: categories and tools, as the server sends
// them (UTF-8), in reply order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "http/HttpTypes.h"

struct ToolType {
  int32_t id = 0;
  std::string name;
  int32_t module = 0;
  int32_t order = 0;
};

struct ToolInfo {
  int32_t id = 0;
  std::string tool_name;
  int32_t tool_type = 0;
  std::string logo_url;
  // 1 web page, 2 installer, 3 program, anything else a plain download.
  int32_t click_type = 0;
  std::string click_url;
  int32_t is_recommend = 0;
  std::string description;
  int32_t order = 0;
  // The tool's key under the Uninstall keys.
  std::string config;
};

struct ToolListResult {
  int32_t status = -1;
  int32_t code = 0;
  std::string msg;
  std::vector<ToolType> types;
  std::vector<ToolInfo> tools;
};

// "User-Agent" and "X-Vorlane-Token" from the server configuration, for the list and the files;
// empty values without the user module.
async_http_client::HeaderMap ToolRequestHeaders();
// Blocking: GET service.ini's api_base + "Index/Driver/toolList?" with the signed query. An
// unusable reply is an empty tool list with the HTTP status; a member of another JSON kind than
// its field keeps the field's default.
ToolListResult GetToolList();
// The reading of a 200 reply's body into `result`.
void ReadToolList(const std::string& body, ToolListResult& result);
