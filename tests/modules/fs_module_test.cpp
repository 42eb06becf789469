// The fs module on a real cache directory: confinement of every name, stats, directory listings
// with their iterator objects, attributes, and the argument errors.
#include "modules/fs_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/records.h"
#include "platform/files.h"
#include "platform/scratch_directory.h"
#include "script/lua_test_state.h"
#include "script/session_global.h"
#include "support/host_environment.h"

namespace {

namespace fs = std::filesystem;

// The cache directory is a subdirectory of the scratch directory, so that escapes have a place
// to land and be seen.
class FsModule : public ScratchDirectory {
protected:
    FsModule() {
        fs::create_directory(cache_);
        const std::u16string dir = cache_.u16string();
        EXPECT_LT(dir.size(), std::size(session_.cache_dir));
        std::copy_n(dir.begin(), std::min(dir.size(), std::size(session_.cache_dir) - 1),
                    session_.cache_dir);
        lua_State* L = state_.get();
        open_fs_module(L);
        publish_session(L, &session_);
    }

    std::string run(const std::string& source) { return lua_test::run_source(state_.get(), source); }

    void write(const fs::path& path, const std::string& content) const {
        std::FILE* file = platform::open_wide(path.u16string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        std::fclose(file);
    }

    // Every entry that a listing script returned, "name:type" each, sorted: the order is the
    // file system's.
    std::vector<std::string> listing(const std::string& pattern) {
        const std::string joined = run("local it = fs.dir_open('" + pattern +
                                       "') local out = {} "
                                       "while true do local e = it:next_entry() "
                                       "if e == nil then break end "
                                       "out[#out + 1] = e.filename .. ':' .. e.type end "
                                       "it:close() return table.concat(out, ' ')");
        std::vector<std::string> entries;
        for (size_t at = 0; at < joined.size();) {
            const size_t end = std::min(joined.find(' ', at), joined.size());
            entries.push_back(joined.substr(at, end - at));
            at = end + 1;
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    ORVSESSION session_{};
    fs::path cache_ = root_ / "cache";
    lua_test::StatePointer state_ = lua_test::open_state();
};

TEST_F(FsModule, RegistersItsFunctionsAndTheIteratorMetatableLeavingTheStackAsItWas) {
    lua_State* L = state_.get();
    const int top = lua_gettop(L);
    open_fs_module(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(run("local names = {} for name in pairs(fs) do names[#names + 1] = name end "
                  "table.sort(names) return table.concat(names, ' ')"),
              "dir_open file_stat mkdir set_file_attributes");
    lua_getfield(L, LUA_REGISTRYINDEX, "ODIR*");
    lua_setglobal(L, "ODIR");
    EXPECT_EQ(run("local it = fs.dir_open('*') "
                  "return getmetatable(it) == ODIR, ODIR.__index == ODIR, "
                  "type(ODIR.next_entry), type(ODIR.close)"),
              "true,true,function,function");
}

TEST_F(FsModule, FileStatGivesTimesAndSizeOfAnExistingFileAndNoValueOtherwise) {
    write(cache_ / "ten.bin", "0123456789");
    platform::FileTimes times{};
    ASSERT_TRUE(platform::stat_wide((cache_ / "ten.bin").u16string().c_str(), &times));
    EXPECT_EQ(run("local t = fs.file_stat('ten.bin') return t.size, t.mtime, t.atime, t.ctime"),
              "10," + std::to_string(times.modification_time) + "," + std::to_string(times.access_time) +
                  "," + std::to_string(times.change_time));
    EXPECT_EQ(run("return select('#', fs.file_stat('missing.bin'))"), "0");
    // Arguments beyond the name do not disturb where the module finds its session.
    EXPECT_EQ(run("return fs.file_stat('ten.bin', 'extra', 3).size"), "10");
    // The empty name is the cache directory itself.
    EXPECT_EQ(run("return type(fs.file_stat(''))"), "table");
}

// Names the path rule refuses reach nothing, although each would name an existing file.
TEST_F(FsModule, NamesOutsideTheCacheDirectoryAreNotReached) {
    write(root_ / "secret.txt", "outside");
    write(cache_ / "inside.txt", "inside");
    const std::string escapes[] = {"../secret.txt",  "sub/../../secret.txt", ".hidden",    "/etc/hostname",
                                   "\\\\secret.txt", "C:inside.txt",         "$inside.txt"};
    for (const std::string& name : escapes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run("return select('#', fs.file_stat([[" + name + "]]))"), "0");
        EXPECT_EQ(run("return fs.dir_open([[" + name + "]]):next_entry()"), "nil");
        EXPECT_EQ(run("fs.mkdir([[" + name + "x]]) return fs.set_file_attributes([[" + name + "]], 1)"),
                  "");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator{}), 2)
        << "nothing was created beside the cache directory";
    EXPECT_TRUE((fs::status(root_ / "secret.txt").permissions() & fs::perms::owner_write) !=
                fs::perms::none);
}

TEST_F(FsModule, MkdirCreatesDirectoriesInsideTheCacheDirectory) {
    EXPECT_EQ(run("fs.mkdir('content') fs.mkdir('content/inner') fs.mkdir('content') "
                  "fs.mkdir('..up')"),
              "");
    EXPECT_TRUE(fs::is_directory(cache_ / "content"));
    EXPECT_TRUE(fs::is_directory(cache_ / "content" / "inner"));
    EXPECT_FALSE(fs::exists(cache_ / "..up"));
    EXPECT_FALSE(fs::exists(root_ / "up"));
}

TEST_F(FsModule, ListingsGiveMatchingEntriesWithTheirTypes) {
    write(cache_ / "orvel.tdb", "t");
    write(cache_ / "other.tdb", "t");
    write(cache_ / "content.bik", "b");
    fs::create_directory(cache_ / "sub");
    write(cache_ / "sub" / "inside.bin", "i");
    EXPECT_EQ(listing("*.tdb"), (std::vector<std::string>{"orvel.tdb:2", "other.tdb:2"}));
    EXPECT_EQ(listing("sub/*"), (std::vector<std::string>{"..:1", ".:1", "inside.bin:2"}));
    EXPECT_EQ(listing("*.none"), std::vector<std::string>{});
}

TEST_F(FsModule, AnIteratorGivesNilAfterItsEntriesAndAfterClose) {
    write(cache_ / "a.tdb", "a");
    write(cache_ / "b.tdb", "b");
    EXPECT_EQ(run("local it = fs.dir_open('*.tdb') "
                  "local first = it:next_entry().filename it:close() "
                  "return it:next_entry(), it:next_entry()"),
              "nil,nil");
    EXPECT_EQ(run("local it = fs.dir_open('*.tdb') it:next_entry() it:next_entry() "
                  "return it:next_entry(), it:next_entry()"),
              "nil,nil");
    // Closing twice, or before the search began, is harmless.
    EXPECT_EQ(run("local it = fs.dir_open('*.tdb') it:close() it:close() return 1"), "1");
}

TEST_F(FsModule, ADroppedIteratorReleasesItsSearchWhenCollected) {
    const int before = test_support::open_descriptor_count();
    if (before < 0) GTEST_SKIP() << "descriptors cannot be counted here";
    write(cache_ / "a.tdb", "a");
    EXPECT_EQ(run("held = fs.dir_open('*.tdb') return held:next_entry().filename"), "a.tdb");
    EXPECT_GT(test_support::open_descriptor_count(), before) << "the search holds the directory open";
    EXPECT_EQ(run("held = nil collectgarbage() collectgarbage() return 1"), "1");
    EXPECT_EQ(test_support::open_descriptor_count(), before);
}

TEST_F(FsModule, SetFileAttributesMarksAndClearsReadOnly) {
    const fs::path file = cache_ / "mark.bin";
    write(file, "m");
    const auto writable = [&] {
        return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    EXPECT_EQ(run("fs.set_file_attributes('mark.bin', 1.9)"), "");
    EXPECT_FALSE(writable());
    EXPECT_EQ(run("fs.set_file_attributes('mark.bin', 0x80)"), "");
    EXPECT_TRUE(writable());
    // A text that reads as a number is that number.
    EXPECT_EQ(run("fs.set_file_attributes('mark.bin', '1')"), "");
    EXPECT_FALSE(writable());
}

struct ErrorCase {
    const char* call;
    const char* message;
};

TEST_F(FsModule, WrongArgumentsRaiseTheStandardArgumentErrors) {
    const ErrorCase cases[] = {
        {"fs.mkdir()", "bad argument #1 to 'mkdir' (string expected, got no value)"},
        {"fs.mkdir({})", "bad argument #1 to 'mkdir' (string expected, got table)"},
        {"fs.dir_open(nil)", "bad argument #1 to 'dir_open' (string expected, got nil)"},
        {"fs.file_stat(true)", "bad argument #1 to 'file_stat' (string expected, got boolean)"},
        {"fs.set_file_attributes()",
         "bad argument #1 to 'set_file_attributes' (string expected, got no value)"},
        {"fs.set_file_attributes('a')",
         "bad argument #2 to 'set_file_attributes' (number expected, got no value)"},
        {"fs.set_file_attributes('a', 'x')",
         "bad argument #2 to 'set_file_attributes' (number expected, got string)"},
        {"local it = fs.dir_open('*') it.next_entry({})",
         "bad argument #1 to 'next_entry' (ODIR* expected, got table)"},
        {"local it = fs.dir_open('*') it.close(io.stdout)",
         "bad argument #1 to 'close' (ODIR* expected, got userdata)"},
        {"local it = fs.dir_open('*') it.close()",
         "bad argument #1 to 'close' (ODIR* expected, got no value)"},
    };
    for (const ErrorCase& error : cases) {
        EXPECT_EQ(run(error.call), std::string("error: test:1: ") + error.message) << error.call;
    }
}

TEST_F(FsModule, AScriptThatReplacedSessRaisesAnErrorInsteadOfUsingIt) {
    EXPECT_EQ(run("sess = 'not a session' return fs.file_stat('x')"),
              "error: test:1: the global \"sess\" holds no session");
}

}  // namespace
