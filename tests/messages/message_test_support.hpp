// A caller on port 1 of the test platform in front of a station whose boards all live
// under BBS\<letter> (texts <letter>TXT<n>, index <letter>IDX.IDX); MSG_n reads "<n>" and
// the title of board X reads "tX". Records are built and read here byte by byte, so the
// tests see the files as a DOS station would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"

namespace zorvik::message_test {

using test::blank;
using test::field;
using test::kInvalid;
using test::line;
using test::marker;
using test::prompt;
using test::record_image;

std::string yellow(int n);  // "\033[33m<n>\033[m"

// The header and subject of a fixture entry numbered n under a title (a board's "tX", the
// mail title), and the whole entry as the readers show it, without the introduction line.
std::string entry_head(const std::string& title, int n, const std::string& reads,
                       const std::string& size, const std::string& from);
std::string shown_entry(const std::string& title, int n, const std::string& reads,
                        const std::string& body, const std::string& size);
// The same of a fixture bulletin (Bulletin{}) on a board.
std::string message_head(char board, int n, const std::string& reads,
                         const std::string& size = "10");
std::string shown_message(char board, int n, const std::string& reads,
                          const std::string& body = "line one\r", const std::string& size = "10");

// One bulletin record as stored.
struct Bulletin {
    std::string status = "1";
    std::string number = "";  // the position when empty
    std::string date = "24/05/01";
    std::string time = "10:00:00";
    std::string from = "JA1XYZ";
    std::string subject = "subject";
    std::string size = "";  // the body's size when empty
    std::string fixed_one = "1";
    std::string read_count = "   0";
    std::string body = "line one\r\n";
};

std::string bulletin_image(const Bulletin& b, int position);

class MessageTest : public test::CallerTest {
  protected:
    MessageTest();
    void caller_leaves() { platform.channel[0].set_carrier(false); }
    // Makes letter the current board, as the interpreter does.
    void on_board(char letter);
    // Host paths of a board's files.
    static std::string index_path(char letter);
    static std::string text_path(char letter, int n);
    // Appends a bulletin (record and text) at the next position of the board's index.
    int add(char letter, Bulletin b = {});
    void add_many(char letter, int count, const Bulletin& b = {});
    std::string index(char letter) { return platform.files.read_file(index_path(letter)); }
    std::string record(char letter, int n);
    // Lets the access time run out before the next look at it.
    void visit_time_is_up();
    // The arguments of a range command "R from,to" or "F from,to".
    static void set_range(int from, int to);
    // The introduction line (MSG_181) before a single message or mail.
    static std::string intro() { return line(yellow(181)) + blank; }
};

}  // namespace zorvik::message_test
