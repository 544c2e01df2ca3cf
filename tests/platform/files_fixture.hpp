// The host file layer's tests share a fixture: the test platform with the host's files
// in its temporary directory, and reads and writes of whole files through the door.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik {

using platform::FileHandle;
using platform::kNoFile;
using platform::Whence;

class FilesTest : public ::testing::Test {
  protected:
    platform::Files& fs() { return platform::files(); }
    std::string read_all(const char* path, const char* mode) {
        FileHandle f = fs().open(path, mode);
        EXPECT_NE(f, kNoFile) << path;
        std::string out;
        char buf[7];  // small, so CR LF pairs fall across reads
        while (std::size_t n = fs().read(f, buf, sizeof buf)) out.append(buf, n);
        fs().close(f);
        return out;
    }
    std::size_t write_all(const char* path, const char* mode, const std::string& bytes) {
        FileHandle f = fs().open(path, mode);
        EXPECT_NE(f, kNoFile) << path;
        std::size_t n = fs().write(f, bytes.data(), bytes.size());
        EXPECT_EQ(fs().close(f), 0);
        return n;
    }
    test::TestPlatform tp;
};

// The file system stamps a change with the kernel's coarse clock, and the list of a
// directory is kept only once that clock has passed the directory's last change: waits
// (at most a tick, a few milliseconds) until it has.
inline void wait_for_file_system_tick(const std::string& host_path) {
    struct stat st;
    ASSERT_EQ(::stat(host_path.c_str(), &st), 0) << host_path;
    auto after = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    timespec now{};
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (!after(now, st.st_mtim) || !after(now, st.st_ctim));
}

}  // namespace zorvik
