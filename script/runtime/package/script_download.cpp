#include "net/http.h"
#include "package/script_package.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sdk/log.h"

namespace {

constexpr int32_t kDownloadSeconds = 10;

}  // namespace

int32_t script_download(ORVSESSION* session, const ScriptPackageInfo* info) {
    char16_t path[platform::kMaxPathUnits];
    if (!script_path(session, path)) {
        sdk_log(session, ORV_LOG_NET, "script_download(): failed [%d]", ORV_ERR_FILE);
        return ORV_ERR_FILE;
    }
    // A read-only mark left on the old package must not stop the new one from being written.
    platform::set_attributes(path, platform::kAttributeNormal);
    net::HTTPHEADER header{};
    const int32_t deadline = static_cast<int32_t>(platform::calendar_seconds()) + kDownloadSeconds;
    const int32_t result = net::get_http_file(session, session->internal->script_url, &header, path,
                                              info->timestamp, kDownloadSeconds, 0, deadline);
    if (result != 0) {
        sdk_log(session, ORV_LOG_NET, "script_download(): failed [%d]", result);
    }
    return result;
}
