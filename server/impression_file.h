// The impression file a client uploads: a first line naming user, session and application, one
// line per impression record, and the signature line over everything before it.
#ifndef CORVANE_SERVER_IMPRESSION_FILE_H
#define CORVANE_SERVER_IMPRESSION_FILE_H

#include <optional>
#include <string>
#include <string_view>

#include "store.h"

namespace server {

struct ImpressionFile {
    ImpressionUpload upload;
    std::string_view signed_part;  // the bytes the signature covers, a view into the text
    std::string signature;         // as written: 32 lowercase hexadecimal digits
};

// Nothing, with the reason in error, when the text breaks the form.
std::optional<ImpressionFile> parse_impression_file(std::string_view text, std::string* error);

}  // namespace server

#endif
