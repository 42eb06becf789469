#include "wrapper/session_defaults.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint32_t kAppId = 317;
constexpr std::u16string_view kCacheDir = u"../Download/";
constexpr uint32_t kCacheSize = 10000000;
constexpr uint32_t kImpressionSize = 100;

}  // namespace

void apply_session_defaults(ORVSESSION* session) {
    std::memset(session, 0, sizeof *session);
    session->app_id = kAppId;
    static_assert(kCacheDir.size() < sizeof session->cache_dir / sizeof session->cache_dir[0]);
    std::copy(kCacheDir.begin(), kCacheDir.end(), session->cache_dir);
    session->cache_size = kCacheSize;
    session->impression_size = kImpressionSize;
}
