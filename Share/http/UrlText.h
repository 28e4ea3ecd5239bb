// URL, query and header text around every request; narrow (UTF-8) text, byte by byte.
#pragma once
#include <string>

#include "http/HttpTypes.h"

namespace async_http_client {

// Letters, digits and - _ . ! ~ * ' ( ) stay; every other byte becomes %XX (upper case).
std::string EncodeUrlComponent(const std::string& text);
// name=value pairs in name order joined by "&", values encoded; "" for no parameters.
std::string BuildQueryString(const QueryParams& params);
// The url with "?" or "&" and the query; the url itself when there are no parameters.
std::string AppendQuery(const std::string& url, const QueryParams& params);
// False for an empty url and for one whose last character cannot end a url.
bool IsValidUrl(const std::string& url);
// Fills version, status, reason, headers and location from the header text of a transfer.
void ParseResponseHeaders(const std::string& text, Response& response);

}  // namespace async_http_client
