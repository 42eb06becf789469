// A name the rule accepts yields a path inside the cache directory that never steps out of it; a
// refused name, or one too long to fit, leaves the output as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/files.h"
#include "store/cache_path.h"

namespace {

constexpr std::u16string_view kCacheDir = u"C:/Games/Cache";
constexpr char16_t kUntouched = u'#';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const bool safe = store::path_is_safe(name.c_str());

    char16_t out[platform::kMaxPathUnits];
    std::fill(std::begin(out), std::end(out), kUntouched);
    const bool built = store::build_cache_path(kCacheDir, name.c_str(), out);
    FUZZ_CHECK(!built || safe);
    if (!built) {
        FUZZ_CHECK(std::all_of(std::begin(out), std::end(out), [](char16_t u) { return u == kUntouched; }));
        return 0;
    }
    const auto terminator = std::find(std::begin(out), std::end(out), u'\0');
    FUZZ_CHECK(terminator != std::end(out));
    const std::u16string_view path(out, static_cast<size_t>(terminator - out));
    FUZZ_CHECK(path.substr(0, kCacheDir.size()) == kCacheDir);
    if (path.size() == kCacheDir.size()) {
        FUZZ_CHECK(name.c_str()[0] == 0);
        return 0;
    }
    const std::u16string_view rest = path.substr(kCacheDir.size());
    FUZZ_CHECK(rest[0] == u'/');
    const std::u16string_view relative = rest.substr(1);
    FUZZ_CHECK(!relative.empty());
    FUZZ_CHECK(relative[0] != u'.' && relative[0] != u'/' && relative[0] != u'\\');
    FUZZ_CHECK(relative.find(u"..") == std::u16string_view::npos);
    FUZZ_CHECK(relative.find_first_of(u":$") == std::u16string_view::npos);
    return 0;
}
