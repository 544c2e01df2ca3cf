// The rooms of src/ stay a stack: every #include of another room's file must be one that
// the room table of docs/ARCHITECTURE.md allows. The table is read from the page itself,
// so the page and the code cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// A row of the room table: its floor ("2, base" for a room of the base) and the rooms it
// may include.
struct Room {
    int floor = -1;  // -1 where the floor cell holds no number
    bool base = false;
    std::set<std::string> allowed;
};
// room (a folder as "tnc", or "main.cpp") -> its row
using RoomTable = std::map<std::string, Room>;

std::string trimmed(std::string text) {
    const char* blank = " \t`";
    text.erase(0, text.find_first_not_of(blank));
    text.erase(text.find_last_not_of(blank) + 1);
    if (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    std::size_t at = 1;
    while (at < row.size()) {
        std::size_t bar = row.find('|', at);
        if (bar == std::string::npos) break;
        cells.push_back(row.substr(at, bar - at));
        at = bar + 1;
    }
    return cells;
}

void read_floor(const std::string& cell, Room& room) {
    const std::string text = trimmed(cell);
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
        room.floor = std::stoi(text);
    room.base = text.find("base") != std::string::npos;
}

// The rows whose first cell is a room in backticks: the second cell is its floor, the
// last lists the rooms it may include, separated by commas ("nothing" for none).
RoomTable read_room_table(const fs::path& page) {
    RoomTable table;
    std::ifstream in(page);
    std::string row;
    while (std::getline(in, row)) {
        if (row.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells = cells_of(row);
        if (cells.size() < 3) continue;
        Room& room = table[trimmed(cells.front())];
        read_floor(cells[1], room);
        std::string list = cells.back() + ",";
        for (std::size_t comma; (comma = list.find(',')) != std::string::npos;) {
            std::string name = trimmed(list.substr(0, comma));
            if (!name.empty() && name != "nothing") room.allowed.insert(name);
            list.erase(0, comma + 1);
        }
    }
    return table;
}

// One line for each row that lets a room include one that is not below it (the rooms of
// the base excepted among themselves), names a room without a row, or has no floor: the
// table itself must be a stack before the includes are held to it.
std::vector<std::string> check_floors(const RoomTable& table) {
    std::vector<std::string> problems;
    for (const auto& [name, room] : table) {
        if (room.floor < 0) problems.push_back(name + " has no floor");
        for (const std::string& lower : room.allowed) {
            auto other = table.find(lower);
            if (other == table.end()) {
                problems.push_back(name + " may include " + lower + ", which has no row");
                continue;
            }
            if (other->second.floor < room.floor) continue;
            if (room.base && other->second.base) continue;
            problems.push_back(name + " (floor " + std::to_string(room.floor) + ") may include " +
                               lower + " (floor " + std::to_string(other->second.floor) + ")");
        }
    }
    return problems;
}

std::string room_of(const fs::path& src, const fs::path& file) {
    return fs::relative(file, src).begin()->string();
}

bool is_source(const fs::path& file) {
    const std::string ext = file.extension().string();
    return ext == ".cpp" || ext == ".hpp" || ext == ".inc";
}

// The room an include line names ("tnc" for #include "tnc/tnc.hpp"), or "" for a system
// header or a file named without its room.
std::string included_room(const std::string& line) {
    const std::string directive = "#include \"";
    if (line.rfind(directive, 0) != 0) return "";
    std::string path = line.substr(directive.size());
    std::size_t slash = path.find('/');
    std::size_t quote = path.find('"');
    if (slash == std::string::npos || slash > quote) return "";
    return path.substr(0, slash);
}

// One line for each include the table does not allow, and for each room without a row:
// "src/low/wrong.cpp:2: #include "high/high.hpp": low may not include high".
std::vector<std::string> check_includes(const fs::path& root, const RoomTable& table) {
    std::vector<std::string> problems;
    const fs::path src = root / "src";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string room = room_of(src, file);
        const std::string shown = fs::relative(file, root).string();
        auto row = table.find(room);
        if (row == table.end()) {
            problems.push_back(shown + ": room " + room + " has no row in the room table");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string target = included_room(line);
            if (target.empty() || target == room || row->second.allowed.count(target)) continue;
            problems.push_back(shown + ":" + std::to_string(number) + ": " + line + ": " + room +
                               " may not include " + target);
        }
    }
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(Architecture, TheRoomTableNamesEveryRoomOfTheStack) {
    const RoomTable table = read_room_table(fs::path(ZORVIK_SOURCE_DIR) / "docs/ARCHITECTURE.md");
    for (const char* room :
         {"vocabulary", "platform", "protocol", "emulator", "core", "config", "console", "records",
          "tnc", "screens", "users", "messages", "logs", "session", "station", "web", "main.cpp"})
        EXPECT_EQ(table.count(room), 1u) << room;
    // The station's rooms never reach the emulator: only the program entry does.
    for (const auto& [room, row] : table) {
        if (room == "main.cpp") continue;
        EXPECT_EQ(row.allowed.count("emulator"), 0u) << room;
    }
}

TEST(Architecture, EveryIncludeIsAllowedByTheRoomTable) {
    const fs::path root = ZORVIK_SOURCE_DIR;
    const RoomTable table = read_room_table(root / "docs/ARCHITECTURE.md");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(joined(check_includes(root, table)), "");
}

TEST(Architecture, TheRoomTableIsAStack) {
    const RoomTable table = read_room_table(fs::path(ZORVIK_SOURCE_DIR) / "docs/ARCHITECTURE.md");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(joined(check_floors(table)), "");
}

// The station's rooms see only the door: the host implementations behind it are for the
// program entry, the platform's own files and the host code beside the station.
TEST(Architecture, OnlyHostCodeIncludesTheHostImplementations) {
    const fs::path root = ZORVIK_SOURCE_DIR;
    const std::set<std::string> host_code = {"platform", "emulator", "web", "main.cpp"};
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        if (host_code.count(room_of(root / "src", entry.path()))) continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (line.rfind("#include \"platform/host.hpp\"", 0) == 0)
                found +=
                    fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + "\n";
    }
    EXPECT_EQ(found, "");
}

// The protocols are pure code: the standard library's headers (which have no ".h") and
// other rooms' are all they include, so that they build wherever a compiler does.
TEST(Architecture, TheProtocolRoomIncludesNoOperatingSystemHeader) {
    const fs::path room = fs::path(ZORVIK_SOURCE_DIR) / "src/protocol";
    std::string found;
    for (const auto& entry : fs::directory_iterator(room)) {
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.rfind("#include <", 0) == 0 && line.find(".h>") != std::string::npos)
                found += entry.path().filename().string() + ":" + std::to_string(number) + ": " +
                         line + "\n";
        }
    }
    EXPECT_EQ(found, "");
}

// A tree with a room that includes one above it, and a folder the table does not know.
TEST(Architecture, AWrongIncludeIsNamedByFileAndLine) {
    const fs::path fixture = fs::path(ZORVIK_SOURCE_DIR) / "tests/architecture/fixture";
    const RoomTable table = read_room_table(fixture / "ARCHITECTURE.md");
    EXPECT_EQ(joined(check_includes(fixture, table)),
              "src/low/wrong.cpp:2: #include \"high/high.hpp\": low may not include high\n"
              "src/stray/stray.hpp: room stray has no row in the room table\n");
}

// Rows that let a room reach its own floor or one above, or a base room a room above it,
// pass the include check but are no stack.
TEST(Architecture, ARowThatReachesUpIsNamedWithTheFloors) {
    RoomTable table =
        read_room_table(fs::path(ZORVIK_SOURCE_DIR) / "tests/architecture/fixture/ARCHITECTURE.md");
    EXPECT_EQ(joined(check_floors(table)), "");
    table["low"].allowed.insert("high");
    table["side"] = Room{1, false, {"high"}};
    table["core"] = Room{2, true, {"config", "side"}};
    table["config"] = Room{2, true, {"core"}};
    table["loose"] = Room{-1, false, {"ghost"}};
    EXPECT_EQ(joined(check_floors(table)),
              "loose has no floor\n"
              "loose may include ghost, which has no row\n"
              "low (floor 0) may include high (floor 1)\n"
              "side (floor 1) may include high (floor 1)\n");
}

}  // namespace
}  // namespace zorvik
