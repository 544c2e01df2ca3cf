// The page the web console sends is its files in src/web as they are, byte for byte, each
// under its content type: the build compiles them in from there.
#include <gtest/gtest.h>

#include "support/direwolf_air.hpp"  // read_file
#include "web/web.hpp"

namespace zorvik::test {
namespace {

TEST(WebPage, EachPathSendsItsFileByteForByte) {
    struct Case {
        const char* path;
        const char* file;
        const char* content_type;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html", "index.html", "text/html; charset=utf-8"},
        {"/app.css", "app.css", "text/css; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    };
    web::SiteOptions options;
    options.now_ms = [] { return std::int64_t{1000}; };
    options.calendar_ms = [] { return std::int64_t{1'798'761'600'000}; };
    web::Site site(options);
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        const std::string file = read_file(std::string(ZORVIK_SOURCE_DIR) + "/src/web/" + c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        web::Response r = site.handle(web::Request{"GET", c.path, {}, {}, "", "", ++id, 1000});
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.content_type, c.content_type) << c.path;
        EXPECT_EQ(r.body, file) << c.path;
    }
}

}  // namespace
}  // namespace zorvik::test
