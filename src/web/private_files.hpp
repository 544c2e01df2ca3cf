// The web console's own small files in the station directory (the password's hash, the
// one-time password, the sessions): only their owner reads them. Internal to the web room.
#pragma once

#include <string>

namespace zorvik::web {

// Replaces the file by text through a fresh 0600 file renamed over it, waiting for the
// disk first when flushed; false with the path and the reason when it cannot.
bool write_private_file(const std::string& path, const std::string& text, bool flushed,
                        std::string& error);
// The whole of a small file, and whether it is there at all; false with the path and the
// reason when it is there but cannot be read.
bool read_private_file(const std::string& path, std::string& text, bool& present,
                       std::string& error);

}  // namespace zorvik::web
