// The page of the web console, compiled in: its HTML, style and script. Internal to the
// web room.
#pragma once

#include <string>
#include <string_view>

namespace zorvik::web {

struct Asset {
    const char* content_type;
    std::string_view body;
};

// The asset at a request path, or nullptr.
const Asset* page_asset(const std::string& path);

}  // namespace zorvik::web
