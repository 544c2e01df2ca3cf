// The web console's server on real sockets, run as the idle call runs it: clients from two
// loopback addresses, the server's deadlines and the log-in delays on the virtual clock.
// One address's idle and trickling connections and its guesses leave the other address's
// log-in and pages as quick as ever.
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "support/direwolf_air.hpp"
#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"
#include "web/web.hpp"
#include "web/web_client.hpp"

namespace zorvik::test {
namespace {

class ServerTest : public ::testing::Test {
  protected:
    ServerTest() {
        station_settings.def[36] = "BBS\\B";
        station_settings.def[56] = "B";
        station_settings.def[76] = "B";
        station_settings.def[11] = "General";
        platform.files.make_dir("BBS/B/TEXT");
        std::string index;
        for (int n = 1; n <= 3; ++n)
            index += record_image({{"1", 1},
                                   {std::to_string(n), 6},
                                   {"26/12/01", 8},
                                   {"12:00:00", 8},
                                   {"JA1ABC", 6},
                                   {"news " + std::to_string(n), 40},
                                   {"7", 6},
                                   {"1", 5},
                                   {"   0", 4}});
        platform.files.write_file("BBS/B/B.IDX", index);
        web::WebOptions options;
        options.port = 0;
        options.station_dir = "/nonexistent";
        options.one_time_password = "sesame-sesame";
        options.now_ms = [this] { return platform.clock.now_ms(); };
        std::string error;
        service = web::make_web_service(options, watched, nullptr, error);
        EXPECT_NE(service, nullptr) << error;
        port = service ? web::bound_port(*service) : 0;
    }

    WebClient& connect(const char* from) {
        clients.emplace_back(from, port);
        EXPECT_TRUE(clients.back().connected()) << from;
        return clients.back();
    }

    // Runs the server as the station's idle call does, each client taking what came,
    // until done() or (real time, for a server that never answers) five seconds; with
    // time passing, the virtual clock moves a second each time the server has had a
    // moment for what came (first a longer one, to take up what was sent).
    template <typename Done>
    bool serve_until(Done done, bool time_passes = false) {
        std::int64_t end = now_ms() + 5000, step = now_ms() + 50;
        while (!done()) {
            if (now_ms() > end) return false;
            if (time_passes && now_ms() >= step) {
                platform.clock.advance_ms(1000);
                step += 25;
            }
            service->run();
            std::vector<pollfd> fds;
            int wait[platform::kServices];
            int n = service->wait_descriptors(wait, platform::kServices);
            for (int i = 0; i < n; ++i) fds.push_back({wait[i], POLLIN, 0});
            ::poll(fds.data(), fds.size(), 1);
            for (WebClient& c : clients)
                if (!c.closed) c.take();
        }
        return true;
    }
    // A moment of the server's work with nothing expected of it.
    void serve_a_moment() {
        std::int64_t end = now_ms() + 30;
        serve_until([&] { return now_ms() > end; });
    }

    WebAnswer ask(WebClient& client, const std::string& request, bool time_passes = false) {
        client.got.clear();
        EXPECT_TRUE(client.send(request));
        if (!serve_until([&] { return client.answered() || client.closed; }, time_passes)) {
            ADD_FAILURE() << "no answer to " << request.substr(0, request.find('\r'));
            return {};
        }
        WebAnswer a = parse_answer(client.got);
        client.got.clear();
        return a;
    }

    TestPlatform platform;
    platform::WatchedConsole watched{nullptr};
    std::unique_ptr<platform::Service> service;
    int port = 0;
    std::deque<WebClient> clients;
};

TEST_F(ServerTest, IdleAndTricklingConnectionsOfOneAddressShutNoOtherAddressOut) {
    ASSERT_NE(service, nullptr);
    // Eight connections trickle, four a header a line at a time and four a body a byte
    // at a time, each as slowly as the server's idle timeout lets it; forty more stay idle.
    std::vector<WebClient*> trickling;
    for (int i = 0; i < 8; ++i) {
        trickling.push_back(&connect("127.0.0.1"));
        EXPECT_TRUE(trickling.back()->send(i < 4 ? "GET /api/session HTTP/1.1\r\n"
                                                 : "POST /login HTTP/1.1\r\nHost: zorvik\r\n"
                                                   "Content-Length: 200\r\n\r\npassword="));
    }
    serve_a_moment();
    std::vector<WebClient*> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(&connect("127.0.0.1"));
    // The address's share is taken: every further connection is closed at once.
    EXPECT_TRUE(serve_until([&] {
        return std::all_of(idle.begin(), idle.end(), [](WebClient* c) { return c->closed; });
    }));
    // Another address logs in and pages a board meanwhile.
    WebClient& sysop = connect("127.0.0.2");
    WebAnswer in = ask(sysop, login_request("sesame-sesame"));
    ASSERT_EQ(in.status, 200);
    WebAnswer board = ask(sysop, get_request("/api/board?b=B&from=1", in.cookie));
    EXPECT_EQ(board.status, 200);
    EXPECT_EQ(board.body["items"].size(), 3u);
    EXPECT_EQ(board.body["items"][2]["subject"], "news 3");
    // The trickle keeps each connection within the idle timeout, but a request has ten
    // seconds from its start to come whole.
    for (std::int64_t step : {5000, 4999}) {
        platform.clock.advance_ms(step);
        for (std::size_t i = 0; i < trickling.size(); ++i)
            EXPECT_TRUE(trickling[i]->send(i < 4 ? "X-Slow: 1\r\n" : "x"));
        serve_a_moment();
        for (WebClient* c : trickling) EXPECT_FALSE(c->closed);
    }
    platform.clock.advance_ms(1);
    EXPECT_TRUE(serve_until([&] {
        return std::all_of(trickling.begin(), trickling.end(),
                           [](WebClient* c) { return c->closed; });
    }));
    for (WebClient* c : trickling) EXPECT_EQ(c->got, "");
    // So is the sysop's kept connection, idle as long; the page's next request opens one.
    EXPECT_TRUE(sysop.closed);
    WebClient& next = connect("127.0.0.2");
    EXPECT_EQ(ask(next, get_request("/api/boards", in.cookie)).status, 200);
    // The address has its share again.
    WebClient& again = connect("127.0.0.1");
    EXPECT_EQ(ask(again, get_request("/api/session", "")).status, 200);
}

TEST_F(ServerTest, AGuesserAtOneAddressLeavesTheSysopAtAnotherNoDelay) {
    ASSERT_NE(service, nullptr);
    WebClient& guesser = connect("127.0.0.1");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ask(guesser, login_request("guess"), true).status, 403) << i;
    // The guesser's next attempt waits its half minute; the sysop's is answered at once.
    EXPECT_TRUE(guesser.send(login_request("sesame-sesame")));
    serve_a_moment();
    std::int64_t asked = platform.clock.now_ms();
    WebClient& sysop = connect("127.0.0.2");
    WebAnswer in = ask(sysop, login_request("sesame-sesame"));
    EXPECT_EQ(in.status, 200);
    EXPECT_NE(in.cookie, "");
    EXPECT_EQ(platform.clock.now_ms(), asked);
    EXPECT_EQ(guesser.got, "");
    EXPECT_EQ(ask(sysop, get_request("/api/session", in.cookie)).body["logged_in"], true);
}

// The signals each of this process's threads holds blocked, by thread id.
std::map<std::string, std::uint64_t> blocked_signals_of_threads() {
    std::map<std::string, std::uint64_t> masks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                masks[task.path().filename().string()] = std::stoull(line.substr(7), nullptr, 16);
    }
    return masks;
}

// The password checks' thread takes none of the station's signals: a stop or key signal
// that came while a restart holds them blocked in the main thread would otherwise be taken
// there, and lost with the process image the restart replaces.
TEST_F(ServerTest, ThePasswordChecksThreadTakesNoSignal) {
    ASSERT_NE(service, nullptr);
    const std::map<std::string, std::uint64_t> before = blocked_signals_of_threads();
    WebClient& sysop = connect("127.0.0.1");
    EXPECT_EQ(ask(sysop, login_request("sesame-sesame")).status, 200);
    int started = 0;
    for (const auto& [thread, mask] : blocked_signals_of_threads()) {
        if (before.count(thread)) continue;
        ++started;
        for (int sig : {SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGTERM})
            EXPECT_NE(mask >> (sig - 1) & 1, 0u) << "signal " << sig;
    }
    EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace zorvik::test
