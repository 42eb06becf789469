#include "core/log.h"
#include "net/http.h"
#include "package/script_package.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/replacement_file.h"

namespace {

constexpr int32_t kDownloadSeconds = 10;

// The package path and the download file's path beside it.
bool package_paths(const ORVSESSION* session, char16_t* package, char16_t* download) {
    return script_path(session, package) && store::temporary_path_beside(package, download);
}

}  // namespace

int32_t script_download(ORVSESSION* session, const ScriptPackageInfo* cached) {
    char16_t path[platform::kMaxPathUnits];
    char16_t download[platform::kMaxPathUnits];
    if (!package_paths(session, path, download)) {
        sdk_log(session, ORV_LOG_NET, "script_download(): failed [%d]", ORV_ERR_FILE);
        return ORV_ERR_FILE;
    }
    // A file left by a download that never ended (the process was killed) is no answer of this
    // server: a reply without a body must not make it look like one.
    platform::set_attributes(download, platform::kAttributeNormal);
    platform::delete_file(download);
    net::HTTPHEADER header{};
    const int32_t deadline = static_cast<int32_t>(platform::calendar_seconds()) + kDownloadSeconds;
    const int32_t result = net::get_http_file(session, session->internal->script_url, &header, download,
                                              cached->timestamp, kDownloadSeconds, 0, deadline);
    if (result != 0) {
        platform::delete_file(download);
        sdk_log(session, ORV_LOG_NET, "script_download(): failed [%d]", result);
    }
    return result;
}

int32_t script_take_download(ORVSESSION* session, ScriptPackageInfo* package) {
    char16_t path[platform::kMaxPathUnits];
    char16_t download[platform::kMaxPathUnits];
    platform::FileTimes times{};
    if (!package_paths(session, path, download) || !platform::stat_wide(download, &times)) {
        return ORV_OK;
    }
    ScriptPackageInfo fresh{};
    const int32_t checked =
        script_verify_file(session, download, &fresh, static_cast<int32_t>(platform::calendar_seconds()));
    if (checked != ORV_OK) {
        platform::delete_file(download);
        sdk_log(session, ORV_LOG_NET, "script_download(): refused [%d]", checked);
        return checked;
    }
    // A read-only mark on the old package would make the replacement fail on Windows.
    platform::set_attributes(path, platform::kAttributeNormal);
    if (platform::replace_file(download, path) != 0) {
        // The fetched package passed and runs now; the next start asks for it again.
        platform::delete_file(download);
        sdk_log(session, ORV_LOG_NET, "script_download(): cannot replace the package");
    }
    script_release(session, package);
    *package = fresh;
    return ORV_OK;
}
