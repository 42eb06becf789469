#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>

#include "platform/fifo_test_calls.h"
#include "platform/pipe_signal.h"
#include "scratch_directory.h"

namespace {

using FileRoutines = ScratchDirectory;

std::string read_file(const std::u16string& path) {
    std::FILE* file = platform::open_wide(path.c_str(), "rb");
    if (file == nullptr) {
        return "<missing>";
    }
    std::string content;
    char buffer[256];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, got);
    }
    std::fclose(file);
    return content;
}

bool exists(const std::u16string& path) { return platform::stat_wide(path.c_str(), nullptr); }

const std::u16string kNames[] = {u"plain.txt", u"caf\u00e9.bik", u"\u6587\u4ef6.tdb", u"\U0001F600.dat"};

TEST_F(FileRoutines, WritesReadsAndStatsFilesWithAnyName) {
    const std::time_t before = std::time(nullptr);
    for (const std::u16string& name : kNames) {
        write_file(name, "0123456789");
        EXPECT_EQ(read_file(path(name)), "0123456789");
        platform::FileTimes times{};
        ASSERT_TRUE(platform::stat_wide(path(name).c_str(), &times));
        EXPECT_EQ(times.size, 10);
        // Generous bounds: the clock of the file system and ours may differ a little.
        EXPECT_GE(times.modification_time, before - 86400);
        EXPECT_LE(times.modification_time, std::time(nullptr) + 86400);
        EXPECT_GT(times.access_time, 0);
        EXPECT_GT(times.change_time, 0);
    }
    EXPECT_FALSE(platform::stat_wide(path(u"missing.txt").c_str(), nullptr));
}

TEST_F(FileRoutines, OpensSharedAndRefusesLongModes) {
    write_file(u"shared.txt", "");
    std::FILE* writer = platform::open_wide(path(u"shared.txt").c_str(), "ab");
    std::FILE* reader = platform::open_wide(path(u"shared.txt").c_str(), "rb");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    std::fputs("seen", writer);
    std::fflush(writer);
    char seen[8] = {};
    EXPECT_EQ(std::fread(seen, 1, sizeof seen - 1, reader), 4u);
    EXPECT_STREQ(seen, "seen");
    std::fclose(reader);
    std::fclose(writer);

    std::FILE* text = platform::open_wide(path(u"text.txt").c_str(), "wt");
    ASSERT_NE(text, nullptr);
    std::fclose(text);

    EXPECT_EQ(platform::open_wide(path(u"long.txt").c_str(), "wbbbbbbbb"), nullptr);
    EXPECT_FALSE(exists(path(u"long.txt")));
    EXPECT_EQ(platform::open_wide(path(u"missing.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(platform::open_wide(root_.u16string().c_str(), "rb"), nullptr);
}

// A settings file may name a named pipe as the log: its open must not hold the thread until
// someone opens the other end. A writer finds no reader and fails; a reader gets at once a
// stream that ends.
TEST_F(FileRoutines, OpensANamedPipeWithoutWaitingForItsOtherEnd) {
    const std::filesystem::path pipe = root_ / "pipe";
    if (!platform::make_fifo(pipe.string().c_str())) GTEST_SKIP() << "no named pipes in this file system";
    const struct {
        const char* mode;
        bool opens;
        // What the other end opens with, should the open wait for it.
        const char* other_end;
    } kCases[] = {{"ab", false, "rb"}, {"wb", false, "rb"}, {"rb", true, "ab"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        auto opened = std::async(std::launch::async,
                                 [&] { return platform::open_wide(pipe.u16string().c_str(), c.mode); });
        // Generous: an open that does not wait returns at once.
        if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits for the pipe's other end";
            std::FILE* other = platform::open_wide(pipe.u16string().c_str(), c.other_end);
            if (other != nullptr) std::fclose(other);
        }
        std::FILE* file = opened.get();
        EXPECT_EQ(file != nullptr, c.opens);
        if (file != nullptr) std::fclose(file);
    }
}

// Without the signal held back the write below ends the test program.
TEST_F(FileRoutines, AWriteIntoAPipeWhoseReaderQuitFailsAndTheProcessGoesOn) {
    const std::filesystem::path pipe = root_ / "pipe";
    if (!platform::make_fifo(pipe.string().c_str())) GTEST_SKIP() << "no named pipes in this file system";
    std::FILE* reader = platform::open_wide(pipe.u16string().c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    struct Write {
        std::FILE* file;
        bool done;
    } write{nullptr, false};
    write.file = platform::open_wide(pipe.u16string().c_str(), "ab");
    ASSERT_NE(write.file, nullptr);
    std::fclose(reader);
    // Twice: a signal taken by the first must not be left for the second to find.
    for (int round = 0; round < 2; ++round) {
        platform::without_pipe_signal(
            [](void* context) {
                auto* w = static_cast<Write*>(context);
                w->done = std::fputs("line\n", w->file) >= 0 && std::fflush(w->file) == 0;
            },
            &write);
        EXPECT_FALSE(write.done);
    }
    platform::without_pipe_signal([](void* context) { std::fclose(static_cast<Write*>(context)->file); },
                                  &write);
}

TEST_F(FileRoutines, CreatesDirectoriesOnce) {
    const std::u16string directory = path(u"r\u00e9pertoire");
    EXPECT_TRUE(platform::create_directory(directory.c_str()));
    EXPECT_FALSE(platform::create_directory(directory.c_str()));
    EXPECT_TRUE(exists(directory));
    EXPECT_FALSE(platform::create_directory(path(u"missing/child").c_str()));
    EXPECT_TRUE(platform::is_directory(directory.c_str()));
    write_file(u"file.txt", "x");
    EXPECT_FALSE(platform::is_directory(path(u"file.txt").c_str()));
    EXPECT_FALSE(platform::is_directory(path(u"missing").c_str()));
}

TEST_F(FileRoutines, BackslashesSeparateLikeSlashes) {
    ASSERT_TRUE(platform::create_directory(path(u"sub").c_str()));
    write_file(u"sub\\inner.txt", "x");
    EXPECT_TRUE(std::filesystem::exists(root_ / "sub" / "inner.txt"));
    EXPECT_EQ(read_file(path(u"sub/inner.txt")), "x");
}

TEST_F(FileRoutines, ReadOnlyMarkIsSetAndClearedWithTheNormalBits) {
    write_file(u"caf\u00e9.txt", "x");
    const std::u16string file = path(u"caf\u00e9.txt");
    auto owner_may_write = [&] {
        const auto permissions =
            std::filesystem::status(root_ / std::filesystem::path(u"caf\u00e9.txt")).permissions();
        return (permissions & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
    };
    EXPECT_NE(platform::set_attributes(file.c_str(), platform::kAttributeReadOnly), 0);
    EXPECT_FALSE(owner_may_write());
    EXPECT_NE(platform::set_attributes(file.c_str(), platform::kAttributeNormal), 0);
    EXPECT_TRUE(owner_may_write());
    EXPECT_EQ(platform::set_attributes(path(u"missing.txt").c_str(), platform::kAttributeNormal), 0);
}

TEST_F(FileRoutines, DeletesFiles) {
    write_file(u"\u6587\u4ef6.tmp", "x");
    platform::delete_file(path(u"\u6587\u4ef6.tmp").c_str());
    EXPECT_FALSE(exists(path(u"\u6587\u4ef6.tmp")));
}

TEST_F(FileRoutines, RenameNeverReplacesAnExistingFile) {
    write_file(u"old\u00e9.txt", "old");
    write_file(u"taken.txt", "taken");
    EXPECT_EQ(platform::rename_file(path(u"old\u00e9.txt").c_str(), path(u"taken.txt").c_str()), -1);
    EXPECT_EQ(read_file(path(u"old\u00e9.txt")), "old");
    EXPECT_EQ(read_file(path(u"taken.txt")), "taken");

    EXPECT_EQ(platform::rename_file(path(u"old\u00e9.txt").c_str(), path(u"new\u6587.txt").c_str()), 0);
    EXPECT_FALSE(exists(path(u"old\u00e9.txt")));
    EXPECT_EQ(read_file(path(u"new\u6587.txt")), "old");
    EXPECT_EQ(platform::rename_file(path(u"missing.txt").c_str(), path(u"other.txt").c_str()), -1);
}

TEST_F(FileRoutines, ReplaceSwapsInTheNewContent) {
    write_file(u"target.tdb", "old");
    write_file(u"target.tdb.new", "new");
    EXPECT_EQ(platform::replace_file(path(u"target.tdb.new").c_str(), path(u"target.tdb").c_str()), 0);
    EXPECT_EQ(read_file(path(u"target.tdb")), "new");
    EXPECT_FALSE(exists(path(u"target.tdb.new")));
    EXPECT_EQ(platform::replace_file(path(u"missing").c_str(), path(u"target.tdb").c_str()), -1);
    EXPECT_EQ(read_file(path(u"target.tdb")), "new");
}

}  // namespace
