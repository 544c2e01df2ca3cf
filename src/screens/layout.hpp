// The three layouts of the interpreter's notices and list frames, for the room's own files.
#pragma once

namespace zorvik {

enum class Layout {
    line_only,         // the line
    line_blank,        // the line, then a blank line
    blank_line_blank,  // a blank line, the line, a blank line
};

void show_in_layout(Layout layout, const char* line);

}  // namespace zorvik
