// The web console's password, its listening address and its own files in the station
// directory: the stored password, the run's one-time password and what the console says of
// it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "console/console.hpp"
#include "platform/screen_model.hpp"
#include "support/test_platform.hpp"
#include "web/web.hpp"

namespace zorvik::test {
namespace {

TEST(WebPassword, AHashIsSaltedAndChecked) {
    std::string a = web::hash_password("correct horse");
    std::string b = web::hash_password("correct horse");
    EXPECT_EQ(a.compare(0, 3, "$y$"), 0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(web::password_matches("correct horse", a));
    EXPECT_FALSE(web::password_matches("correct horsE", a));
    EXPECT_FALSE(web::password_matches("", a));
    EXPECT_FALSE(web::password_matches(std::string("correct horse\0junk", 18), a));
}

TEST(WebListen, AddressesAndTheLoopback) {
    web::WebOptions o;
    std::string error;
    ASSERT_TRUE(web::parse_listen_address("8080", o, error));
    EXPECT_EQ(o.address, "127.0.0.1");
    ASSERT_TRUE(web::parse_listen_address("0.0.0.0:81", o, error));
    EXPECT_EQ(o.port, 81);
    EXPECT_FALSE(web::is_loopback(o.address));
    ASSERT_TRUE(web::parse_listen_address("[::1]:82", o, error));
    EXPECT_TRUE(web::is_loopback(o.address));
    // Beyond the loopback without a stored password there is no server.
    platform::WatchedConsole console(nullptr);
    ASSERT_TRUE(web::parse_listen_address("0.0.0.0:0", o, error));
    o.station_dir = "/nonexistent";
    EXPECT_EQ(web::make_web_service(o, console, nullptr, error), nullptr);
    EXPECT_NE(error.find("password"), std::string::npos);
}

// The entry puts the option's name before each reason.
TEST(WebListen, ARefusedAddressSaysWhatIsWrongWithIt) {
    struct Case {
        const char* spec;
        const char* error;
    };
    const Case cases[] = {
        {"example.org:80",
         "the address must be numeric (as 127.0.0.1 or [::1]), got 'example.org:80'"},
        {"[::1:80", "the address must be numeric (as 127.0.0.1 or [::1]), got '[::1:80'"},
        {"127.0.0.1:99999", "port must be a number from 0 to 65535, got '127.0.0.1:99999'"},
        {"127.0.0.1:", "port must be a number from 0 to 65535, got '127.0.0.1:'"},
        {"127.0.0.1:-1", "port must be a number from 0 to 65535, got '127.0.0.1:-1'"},
        {"127.0.0.1:+80", "port must be a number from 0 to 65535, got '127.0.0.1:+80'"},
        {"127.0.0.1:80x", "port must be a number from 0 to 65535, got '127.0.0.1:80x'"},
        {"web", "port must be a number from 0 to 65535, got 'web'"},
    };
    for (const Case& c : cases) {
        web::WebOptions o;
        std::string error;
        EXPECT_FALSE(web::parse_listen_address(c.spec, o, error)) << c.spec;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(o.address, "127.0.0.1") << c.spec;  // untouched
        EXPECT_EQ(o.port, 8073) << c.spec;
    }
}

TEST(WebListen, AnAddressInUseIsNamed) {
    platform::WatchedConsole console(nullptr);
    web::WebOptions o;
    o.station_dir = "/nonexistent";
    o.one_time_password = "one time";
    std::string error;
    ASSERT_TRUE(web::parse_listen_address("127.0.0.1:0", o, error));
    auto first = web::make_web_service(o, console, nullptr, error);
    ASSERT_NE(first, nullptr) << error;
    o.port = web::bound_port(*first);
    EXPECT_EQ(web::make_web_service(o, console, nullptr, error), nullptr);
    EXPECT_EQ(error,
              "cannot listen on 127.0.0.1:" + std::to_string(o.port) + ": Address already in use");
}

// The web console's own files in a fresh station directory.
class WebFiles : public ::testing::Test {
  protected:
    ~WebFiles() override { set_console_notice(""); }
    std::string read(const char* name) const { return platform.files.read_file(name); }
    int mode(const char* name) const {
        struct stat st {};
        return ::stat((dir + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777)
                                                            : -1;
    }
    TestPlatform platform;
    std::string dir = platform.files.root();
};

TEST_F(WebFiles, APasswordFileThatCannotBeReadIsReportedWithItsPathAndNeverReplaced) {
    std::string hash = "stale", error;
    EXPECT_TRUE(web::read_password_hash(dir, hash, error));  // none set
    EXPECT_EQ(hash, "");
    std::string stored = web::hash_password("correct horse");
    ASSERT_TRUE(web::store_password_hash(dir, stored, error));
    EXPECT_EQ(mode("web-password"), 0600);
    ASSERT_TRUE(web::read_password_hash(dir, hash, error));
    EXPECT_EQ(hash, stored);
    std::string path = dir + "/web-password";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a directory", [&] { ::mkdir(path.c_str(), 0700); }, std::strerror(EISDIR)},
        {"no hash", [&] { platform.files.write_file("web-password", "hello\n"); },
         "holds no password hash"},
        {"empty", [&] { platform.files.write_file("web-password", ""); }, "holds no password hash"},
        {"not the service user's",
         [&] {
             platform.files.write_file("web-password", stored + "\n");
             ::chmod(path.c_str(), 0);
         },
         std::strerror(EACCES)},
    };
    for (const Case& c : cases) {
        if (c.reason == std::strerror(EACCES) && ::geteuid() == 0) continue;  // root reads all
        ::rmdir(path.c_str());
        ::unlink(path.c_str());
        c.make();
        error.clear();
        EXPECT_FALSE(web::read_password_hash(dir, hash, error)) << c.what;
        EXPECT_EQ(hash, "") << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // No console is made on a loopback address either: the one-time password never
        // stands in for the one the sysop set.
        platform::WatchedConsole console(nullptr);
        web::WebOptions o;
        o.station_dir = dir;
        o.address = "127.0.0.1";
        o.port = 0;
        o.one_time_password = "abcdefghijkmnpqr";
        EXPECT_EQ(web::make_web_service(o, console, nullptr, error), nullptr) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    }
    ::chmod(path.c_str(), 0600);
}

TEST_F(WebFiles, TheOneTimePasswordIsKeptPrivatelyForTheRestartsOfOneRun) {
    std::string first, again, fresh, error;
    ASSERT_TRUE(web::keep_one_time_password(dir, false, first, error)) << error;
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(read("web-one-time-password"), first + "\n");
    EXPECT_EQ(mode("web-one-time-password"), 0600);
    ASSERT_TRUE(web::keep_one_time_password(dir, true, again, error));
    EXPECT_EQ(again, first);
    ASSERT_TRUE(web::keep_one_time_password(dir, false, fresh, error));
    EXPECT_NE(fresh, first);
    EXPECT_EQ(read("web-one-time-password"), fresh + "\n");
    // A restart that finds no file makes and keeps a new one.
    ::unlink((dir + "/web-one-time-password").c_str());
    ASSERT_TRUE(web::keep_one_time_password(dir, true, again, error));
    EXPECT_EQ(read("web-one-time-password"), again + "\n");
}

TEST_F(WebFiles, TheConsoleSaysWhereTheOneTimePasswordIsOnceItsScreenIsDrawn) {
    web::WebOptions o;
    o.station_dir = dir;
    o.one_time_password = "abcdefghijkmnpqr";
    char* real = ::realpath(dir.c_str(), nullptr);
    std::string file = std::string(real) + "/web-one-time-password";
    std::free(real);
    web::announce_web_console(o, 8073, true);
    platform.console.transcript.clear();
    setup_console();
    std::string& shown = platform.console.transcript;
    std::size_t notice = shown.find("Web console http://127.0.0.1:8073/");
    ASSERT_NE(notice, std::string::npos) << shown;
    EXPECT_GT(notice, shown.find("MAINTENANCE"));  // after the screen is drawn
    EXPECT_NE(shown.find("one-time password abcdefghijkmnpqr\n  kept in " + file + "\n"),
              std::string::npos)
        << shown;
    // A log line names the file only: the journal gets no password.
    web::announce_web_console(o, 8073, false);
    shown.clear();
    setup_console();
    EXPECT_NE(shown.find("its one-time password is kept in\n  " + file + "\n"), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("abcdefghijkmnpqr"), std::string::npos);
    // With a password set there is nothing to tell but the address.
    o.one_time_password.clear();
    web::announce_web_console(o, 8073, true);
    shown.clear();
    setup_console();
    EXPECT_NE(shown.find("Web console http://127.0.0.1:8073/"), std::string::npos);
    EXPECT_EQ(shown.find("password"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::test
