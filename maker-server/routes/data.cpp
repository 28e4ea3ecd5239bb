// The data files that make-data.sh writes into DIR, as the routes answer them.
#include <fstream>
#include <sstream>

#include "server.h"

namespace maker {

std::string OriginOf(const httplib::Request& req) { return "https://" + req.get_header_value("Host"); }

std::optional<std::string> ReadDataFile(const ServerContext& context, const std::string& name,
                                        const httplib::Request& req) {
  std::ifstream in(context.data / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  const std::string base = "{base}", origin = OriginOf(req);
  for (size_t at = out.find(base); at != std::string::npos; at = out.find(base, at + origin.size()))
    out.replace(at, base.size(), origin);
  return out;
}

}  // namespace maker
