#include "log_text.h"

namespace server {

std::string loggable_text(std::string_view text, size_t limit) {
    std::string out;
    for (const char c : text.substr(0, limit)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    // Comes on top of limit: the result can reach limit + 3 bytes.
    if (text.size() > limit) out += "...";
    return out;
}

}  // namespace server
