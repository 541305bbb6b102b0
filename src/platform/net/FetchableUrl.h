// Which addresses the HTTP clients (libcurl's and the browser's) agree to fetch.
#pragma once

#include <string>

namespace platform {

// Only plain http and https addresses with something after the scheme, and nothing a request line
// cannot carry.
bool fetchableUrl(const std::string& url);

}  // namespace platform
