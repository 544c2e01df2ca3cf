// The web console's page at its paths. The script (app.js) builds every element with
// textContent, never from markup, so whatever a caller wrote shows as text; the policy the
// server sends allows this script and style only.
#include "web/page.hpp"

namespace zorvik::web {

namespace {

const Asset kAssets[] = {
    {"text/html; charset=utf-8", kIndexHtml},
    {"text/css; charset=utf-8", kAppCss},
    {"text/javascript; charset=utf-8", kAppJs},
};

}  // namespace

// Returns a pointer into the constant table, which lasts as long as the program, so the caller
// must not free it and may keep it. The path is compared whole and by case: "/app.js/" or a path
// that still has its query string attached finds nothing.
const Asset* page_asset(const std::string& path) {
    // The markup holds the login form and empty containers but no station data; the script fetches
    // that later from the /api paths. The same text therefore serves a visitor before and after
    // login.
    if (path == "/" || path == "/index.html") return &kAssets[0];
    // Must stay equal to the href in kHtml. That link starts with a slash, so it resolves to this
    // path from both "/" and "/index.html".
    if (path == "/app.css") return &kAssets[1];
    // Must stay equal to the script's src in kHtml. The tag's defer matters: the script attaches
    // its listeners as soon as it runs, and without the whole page parsed first, lookups such as
    // the login form would give null. Its variables live only as long as the loaded page, so a
    // reload begins again at start(), which asks /api/session for the token.
    if (path == "/app.js") return &kAssets[2];
    // Null means the path is not one of the page's own, which includes the /login and /api paths
    // the script calls, so the caller must test the result before using it.
    return nullptr;
}

}  // namespace zorvik::web
