// Percent-encoding of URLs and query strings. Texts are bytes; no locale is consulted.
#pragma once
#include <map>
#include <string>

// Blank and "+" always escaped; with keepDelimiters "/:?&=" and existing "%XX" escapes stay.
std::string UrlEncode(const std::string& text, bool keepDelimiters);
// Escapes of letters, digits and URL punctuation stay encoded; "+" and "%2B" become a blank.
std::string UrlDecode(const std::string& text);
// Decodes, takes non-UTF-8 bytes as ANSI text, and encodes again: what every request URL goes through.
std::string UrlEncodeUtf8(const std::string& text, bool keepDelimiters);
std::string UrlDecodeUtf8(const std::string& text);
// "k1=v1&k2=v2" in key order; with encode, keys and values go through UrlEncode(…, false).
std::string MapToUrlParams(const std::map<std::string, std::string>& params, bool encode);
// base + "?" + MapToUrlParams, the "?" even for no parameters.
std::string MakeUrlWithParams(const std::string& base, const std::map<std::string, std::string>& params, bool encode);
