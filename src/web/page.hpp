// The page of the web console: its HTML, style and script are the files index.html,
// app.css and app.js beside this header, compiled in by the build (tools/embed_files.cmake
// writes their bytes into page_files.cpp of the build directory). Internal to the web room.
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

// The files of the page, byte for byte.
extern const std::string_view kIndexHtml;
extern const std::string_view kAppCss;
extern const std::string_view kAppJs;

}  // namespace zorvik::web
