// A station with a caller on port 1, marker message texts ("<n>"), the user directory
// USERS with its PROFIL, and helpers to lay out user records and profiles.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"
#include "tnc/tnc.hpp"
#include "users/users.hpp"

namespace zorvik::users_test {

// The defaults make an active record of the fixture's own caller, so a test names only what
// differs. Designated initialisers must follow the order of the members. The members are plain
// pointers, so their texts must live until store_user() has copied them.
struct UserSpec {
    // "1" marks an active user and "0" a deleted one; the lists skip "2" as well.
    const char* flag = "1";
    const char* call = "JA1ABC";
    const char* entry_date = "26/01/01";
    const char* name = "Taro";
    const char* address = "Tokyo";
    const char* access_count = "3";
    const char* macro_flag = "";
    const char* macro_text = "";
    // Older than the clock set in SetUp(), so a record updated at log-out can be told from an
    // untouched one.
    const char* last_date = "26/04/01";
    const char* last_time = "10:00:00";
};

class UserTest : public ::testing::Test {
  protected:
    test::TestPlatform platform_;
    // Refers into platform_, which must therefore be declared before it.
    test::QueueChannel& tnc_ = platform_.channel[0];

    void SetUp() override {
        // The resets come first, because the settings and the caller filled in below live in that
        // same global state.
        reset_config_state();
        reset_records_state();
        reset_users_state();
        reset_login_macro_state();
        station_settings.def[11] = "MAIN";
        station_settings.def[24] = "USERS";
        station_settings.def[36] = "BBS";
        station_settings.def[49] = "USERS";
        station_settings.def[99] = "1";
        test::use_marker_texts();
        platform_.files.make_dir("USERS/PROFIL");
        // Stamps made during a test read 26/05/06 and 12:00:00 unless the test moves the clock.
        platform_.clock.set(2026, 5, 6, 12, 0, 0);
        caller.caller_call = "JA1ABC";
        caller.caller_is_sysop = "N";
        caller.caller_is_sysop_ssid = "N";
        board.board_letter = "U";
        board.current_board_title = "USERS";
        session.end_reason = "NORMAL END  ";
        platform::serial_initialise(0, 0x004D);
        // The carrier must be up before carrier_poll() looks at it, and the clock must be set
        // before the session's start is taken from it.
        tnc_.set_carrier(true);
        carrier_poll();
        clock_state.session_start_time = now_seconds();
        reset_hold_timer();
    }
    void TearDown() override {
        // The state is global and would otherwise pass into the next test of the same program.
        reset_config_state();
        reset_records_state();
        reset_users_state();
        reset_login_macro_state();
    }

    // Lines as the TNC delivers them: each ends in CR LF.
    void feed_lines(std::initializer_list<const char*> lines) {
        for (const char* line : lines) tnc_.feed(std::string(line) + "\r\n");
    }
    // The carrier goes once every fed byte has been read.
    void drop_link_when_drained() {
        platform_.idler.hooks.push_back([this] {
            // Checked whenever the station idles, so the queued lines are used up first. With
            // nothing queued, the link goes at the first idle moment.
            if (tnc_.incoming.empty()) tnc_.set_carrier(false);
        });
    }
    // What went to the caller since the last call, without the NULs that end each text.
    std::string sent() {
        std::string s = tnc_.take_sent();
        std::string out;
        for (char c : s)
            if (c != '\0') out += c;
        return out;
    }

    void store_user(std::int32_t n, const UserSpec& spec) {
        UserRecord u;
        u.user_flag = spec.flag;
        u.user_number.format("%d", n);
        u.entry_date = spec.entry_date;
        u.user_call = spec.call;
        u.user_name = spec.name;
        u.user_address = spec.address;
        u.last_date = spec.last_date;
        u.last_time = spec.last_time;
        u.access_count = spec.access_count;
        u.macro_flag = spec.macro_flag;
        u.macro_text = spec.macro_text;
        // The commands under test use the global user_record too, so its content is put aside and
        // restored at the end.
        UserRecord kept = user_record;
        user_record = u;
        // open_record_file() is given only an error text, so the index must be named here first.
        // The name stays set afterwards.
        board.index_file_name = "USERS\\USER.IDX";
        count_records();
        open_record_file("\a***99-1");
        // Users count from 1 and records in the file from 0.
        write_user_record(n - 1);
        close_record_file();
        user_record = kept;
    }
    UserRecord stored_user(std::int32_t n) {
        UserRecord kept = user_record;
        board.index_file_name = "USERS\\USER.IDX";
        open_record_file("\a***99-1");
        read_user_record(n - 1);
        close_record_file();
        // The copy must be taken before the global record gets its old content back.
        UserRecord u = user_record;
        user_record = kept;
        return u;
    }
    std::string index_file() { return platform_.files.read_file("USERS/USER.IDX"); }
    void store_profile(const std::string& call, const std::string& bytes) {
        platform_.files.write_file("USERS/PROFIL/" + call + ".PFL", bytes);
    }
    std::string profile(const std::string& name) {
        return platform_.files.read_file("USERS/PROFIL/" + name);
    }
    bool has_profile(const std::string& name) {
        return platform_.files.has_file("USERS/PROFIL/" + name);
    }

    static int count_of(const std::string& text, const std::string& part) {
        int n = 0;
        // Moves on by the length of the part, so matches do not overlap, and the part must not be
        // empty or the search would never advance.
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
};

}  // namespace zorvik::users_test
