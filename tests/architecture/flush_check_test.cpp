// The record layer's commit points are the one place the station flushes: no other file
// of src/ outside the door calls the platform's flushes, so no writer can forget to look
// at a flush's answer or flush a directory where no name changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

const char* const kFlushes[] = {"commit_file(", ".sync(", "->sync(", "sync_directory_of("};

// "src/room/file.cpp:12: <line>" for each line outside comments that calls a flush.
std::vector<std::string> flush_calls(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) files.push_back(entry);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> calls;
    for (const fs::path& file : files) {
        const std::string shown = fs::relative(file, root).generic_string();
        if (shown.rfind("src/platform/", 0) == 0) continue;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string code = line.substr(0, line.find("//"));
            for (const char* flush : kFlushes)
                if (code.find(flush) != std::string::npos) {
                    calls.push_back(shown + ":" + std::to_string(number) + ": " + line);
                    break;
                }
        }
    }
    return calls;
}

TEST(Architecture, OnlyTheCommitPointsOfTheRecordLayerFlush) {
    const std::vector<std::string> calls = flush_calls(ZORVIK_SOURCE_DIR);
    std::string elsewhere;
    for (const std::string& call : calls)
        if (call.rfind("src/records/commit.cpp:", 0) != 0) elsewhere += call + "\n";
    EXPECT_EQ(elsewhere, "");
    EXPECT_FALSE(calls.empty()) << "the commit points flush nothing";
}

}  // namespace
}  // namespace zorvik
