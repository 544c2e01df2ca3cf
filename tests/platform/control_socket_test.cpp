// The sysop's control socket: made 0600, a stale one replaced and a live one or another
// file left alone, one request line answered per connection and in order, gone with the
// service.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host.hpp"

namespace zorvik::platform {
namespace {

int connect_to(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket file nobody listens on, as a killed station leaves it.
void leave_stale_socket(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

std::string answer_of(int fd) {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    return got;
}

class ControlSocketTest : public ::testing::Test {
  protected:
    ControlSocketTest() {
        char pattern[] = "/tmp/zorvik-ctl-XXXXXX";
        dir = ::mkdtemp(pattern);
        path = dir + "/zorvik.ctl";
    }
    ~ControlSocketTest() override { std::system(("rm -rf " + dir).c_str()); }
    std::string dir, path;
};

TEST_F(ControlSocketTest, AStaleSocketIsReplacedTheNewOneIsTheOwnersAndGoesWithTheService) {
    leave_stale_socket(path);
    std::string error;
    auto service = make_control_socket(
        path, [](const std::string& r, std::string& reply) { return reply = "<" + r + ">", true; },
        error);
    ASSERT_TRUE(service) << error;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second station in the same directory is refused while this one answers.
    std::string second_error;
    EXPECT_FALSE(make_control_socket(path, nullptr, second_error));
    EXPECT_NE(second_error.find("a station already runs there"), std::string::npos);

    const int a = connect_to(path), b = connect_to(path);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(::write(b, "second\n", 7), 7);
    ASSERT_EQ(::write(a, "first\nignored\n", 14), 14);
    for (int i = 0; i < 5; ++i) service->run();
    EXPECT_EQ(answer_of(a), "<first>\n");
    EXPECT_EQ(answer_of(b), "<second>\n");
    ::close(a);
    ::close(b);
    service.reset();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(ControlSocketTest, ARequestWaitsWhileTheStationCannotTakeItAndALongLineIsRefused) {
    bool may = false;
    std::string error;
    auto service = make_control_socket(
        path,
        [&may](const std::string&, std::string& reply) { return may && (reply = "ok", true); },
        error);
    ASSERT_TRUE(service) << error;
    const int waiting = connect_to(path), too_long = connect_to(path);
    ASSERT_EQ(::write(waiting, "status\n", 7), 7);
    const std::string line(600, 'x');
    ASSERT_EQ(::write(too_long, line.data(), line.size()), 600);
    for (int i = 0; i < 5; ++i) service->run();
    EXPECT_NE(answer_of(too_long).find("the request line is too long"), std::string::npos);
    may = true;
    service->run();
    EXPECT_EQ(answer_of(waiting), "ok\n");
    ::close(waiting);
    ::close(too_long);
}

TEST_F(ControlSocketTest, AFileThatIsNoSocketIsLeftAlone) {
    std::ofstream(path) << "mine\n";
    std::string error;
    EXPECT_FALSE(make_control_socket(path, nullptr, error));
    EXPECT_NE(error.find("is no socket"), std::string::npos);
    std::ifstream in(path);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "mine");
}

}  // namespace
}  // namespace zorvik::platform
