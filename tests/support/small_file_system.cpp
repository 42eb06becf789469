#include "support/small_file_system.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace test_support {

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Appended, not "'" + ...: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    text.append(path.string()).append("'");
    return text;
}

}  // namespace

SmallFileSystem::SmallFileSystem(const std::filesystem::path& folder, int size_kib) : folder_(folder) {
#if CORVANE_TEST_WINDOWS_BUILD
    (void)size_kib;
    skip_reason_ = "a tmpfs cannot be mounted from the Windows build";
#else
    mounted_ =
        run("mount -t tmpfs -o size=" + std::to_string(size_kib) + "k corvane-test " + quoted(folder_));
    if (!mounted_) skip_reason_ = "mounting a tmpfs is not permitted here (the case needs root)";
#endif
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) run("umount " + quoted(folder_));
}

std::size_t SmallFileSystem::fill(const std::string& name) {
    std::FILE* file = std::fopen((folder_ / name).string().c_str(), "wb");
    if (file == nullptr) return 0;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, '\0');
    std::size_t written = 0;
    // Blocks, then single bytes, so that not even a short file fits afterwards.
    for (const std::size_t size : {block.size(), std::size_t{1}}) {
        while (std::fwrite(block.data(), 1, size, file) == size) written += size;
        std::clearerr(file);
    }
    std::fclose(file);
    return written;
}

void SmallFileSystem::unfill(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(folder_ / name, ignored);
}

bool SmallFileSystem::remount_read_only() {
    return mounted_ && run("mount -o remount,ro " + quoted(folder_));
}

bool SmallFileSystem::remount_writable() {
    return mounted_ && run("mount -o remount,rw " + quoted(folder_));
}

}  // namespace test_support
