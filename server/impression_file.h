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

// Whether a record id of the form "<user>-<seq>" names another user than the uploader: the record
// was written for an earlier identity and signed again for this one. The stores know such a
// record by its id alone, so that a file stored under the old user and sent again under the new
// one counts once; any other record is known by user and id, so that the ids a re-made server
// hands out again never shut out a new user's own records.
bool written_for_another_user(const std::string& id, int32_t user);

}  // namespace server

#endif
