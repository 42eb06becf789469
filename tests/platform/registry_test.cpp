#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "registry_sandbox.h"
#include "registry_writer_protocol.h"

namespace {

using platform::RegistryQuery;

// Not the client's own key, so that the tests leave its values alone where the registry is real.
constexpr const char* kTestKey = "Software\\Corvane tests";

struct KeyCloser {
    void operator()(platform::RegistryKey* key) const { platform::registry_close_key(key); }
};
using Key = std::unique_ptr<platform::RegistryKey, KeyCloser>;

Key open_key(const char* path = kTestKey) { return Key(platform::registry_open_key(path)); }

struct ReadResult {
    RegistryQuery query;
    uint32_t type;
    uint32_t size;
    std::string bytes;  // the room's content after the read
};

bool write_value(const std::string& name, uint32_t type, const std::string& bytes,
                 const char* key_path = kTestKey) {
    const Key key = open_key(key_path);
    return key != nullptr && platform::registry_set_value(key.get(), name.c_str(), type, bytes.data(),
                                                          static_cast<uint32_t>(bytes.size()));
}

ReadResult read_value(const std::string& name, uint32_t room, const char* key_path = kTestKey) {
    const Key key = open_key(key_path);
    ReadResult result{RegistryQuery::kFailed, 0xFFFFFFFF, 0xFFFFFFFF, std::string(room, '\x55')};
    result.query = platform::registry_query_value(key.get(), name.c_str(), &result.type,
                                                  result.bytes.data(), room, &result.size);
    return result;
}

std::string le_bytes(uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

class RegistryTest : public testing::Test {
protected:
    RegistrySandbox sandbox_;
};

TEST_F(RegistryTest, OpensTheKeyCreatingItWhenMissing) {
    EXPECT_NE(open_key(sandbox_.unique("Software\\Corvane tests\\new").c_str()), nullptr);
    EXPECT_NE(open_key(), nullptr);
}

TEST_F(RegistryTest, ValuesReadBackAsWritten) {
    struct Case {
        const char* label;
        uint32_t type;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"text", platform::kRegistryString, std::string("hello", 6)},
        {"one zero byte", platform::kRegistryString, std::string(1, '\0')},
        {"dword", platform::kRegistryDword, le_bytes(0xFFFFFFFEu, 4)},
        {"qword", platform::kRegistryQword, le_bytes(0x8000000000000001ull, 8)},
        {"empty dword", platform::kRegistryDword, std::string()},
        {"short dword", platform::kRegistryDword, le_bytes(7, 2)},
        {"long text", platform::kRegistryString, std::string(5000, 'x') + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = sandbox_.unique(c.label);
        ASSERT_TRUE(write_value(name, c.type, c.bytes));
        const uint32_t room = static_cast<uint32_t>(c.bytes.size());
        const ReadResult read = read_value(name, room);
        EXPECT_EQ(read.query, RegistryQuery::kRead);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.size, room);
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

TEST_F(RegistryTest, TooLittleRoomAsksForMoreAndStillTellsTypeAndSize) {
    const std::string name = sandbox_.unique("six bytes");
    ASSERT_TRUE(write_value(name, platform::kRegistryString, std::string("abcde", 6)));
    for (const uint32_t room : {0u, 1u, 5u}) {
        SCOPED_TRACE(room);
        const ReadResult read = read_value(name, room);
        EXPECT_EQ(read.query, RegistryQuery::kMoreData);
        EXPECT_EQ(read.type, platform::kRegistryString);
        EXPECT_EQ(read.size, 6u);
    }
}

TEST_F(RegistryTest, AnEmptyValueFitsIntoNoRoom) {
    const std::string name = sandbox_.unique("empty");
    ASSERT_TRUE(write_value(name, platform::kRegistryDword, std::string()));
    const Key key = open_key();
    uint32_t type = 0;
    uint32_t size = 99;
    EXPECT_EQ(platform::registry_query_value(key.get(), name.c_str(), &type, nullptr, 0, &size),
              RegistryQuery::kRead);
    EXPECT_EQ(type, platform::kRegistryDword);
    EXPECT_EQ(size, 0u);
}

TEST_F(RegistryTest, MissingValuesAreReportedMissing) {
    EXPECT_EQ(read_value(sandbox_.unique("never written"), 16).query, RegistryQuery::kMissing);
    EXPECT_EQ(read_value("anything", 16, sandbox_.unique("Software\\Corvane tests\\fresh").c_str()).query,
              RegistryQuery::kMissing);
}

TEST_F(RegistryTest, AWriteReplacesAValueOfAnyType) {
    const std::string name = sandbox_.unique("retyped");
    ASSERT_TRUE(write_value(name, platform::kRegistryString, std::string(300, 'a') + '\0'));
    ASSERT_TRUE(write_value(name, platform::kRegistryDword, le_bytes(42, 4)));
    const ReadResult read = read_value(name, 4);
    EXPECT_EQ(read.query, RegistryQuery::kRead);
    EXPECT_EQ(read.type, platform::kRegistryDword);
    EXPECT_EQ(read.bytes, le_bytes(42, 4));
}

TEST_F(RegistryTest, KeysAndNamesIgnoreAsciiCase) {
    const std::string name = sandbox_.unique("MixedCase");
    ASSERT_TRUE(write_value(name, platform::kRegistryDword, le_bytes(9, 4)));
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const ReadResult read = read_value(lower, 4, "SOFTWARE\\corvane TESTS");
    EXPECT_EQ(read.query, RegistryQuery::kRead);
    EXPECT_EQ(read.bytes, le_bytes(9, 4));
}

TEST_F(RegistryTest, EachKeyKeepsItsOwnValues) {
    const std::string other_key = sandbox_.unique("Software\\Corvane tests\\other");
    const std::string name = sandbox_.unique("same name");
    ASSERT_TRUE(write_value(name, platform::kRegistryDword, le_bytes(1, 4)));
    ASSERT_TRUE(write_value(name, platform::kRegistryDword, le_bytes(2, 4), other_key.c_str()));
    EXPECT_EQ(read_value(name, 4).bytes, le_bytes(1, 4));
    EXPECT_EQ(read_value(name, 4, other_key.c_str()).bytes, le_bytes(2, 4));
}

TEST_F(RegistryTest, RefusesMissingArguments) {
    const Key key = open_key();
    uint32_t type = 0;
    uint32_t size = 0;
    char byte = 0;
    EXPECT_EQ(platform::registry_open_key(nullptr), nullptr);
    EXPECT_EQ(platform::registry_query_value(nullptr, "x", &type, &byte, 1, &size), RegistryQuery::kFailed);
    EXPECT_EQ(platform::registry_query_value(key.get(), nullptr, &type, &byte, 1, &size),
              RegistryQuery::kFailed);
    EXPECT_EQ(platform::registry_query_value(key.get(), "x", &type, nullptr, 1, &size),
              RegistryQuery::kFailed);
    EXPECT_FALSE(platform::registry_set_value(nullptr, "x", platform::kRegistryDword, &byte, 1));
    EXPECT_FALSE(platform::registry_set_value(key.get(), nullptr, platform::kRegistryDword, &byte, 1));
    EXPECT_FALSE(platform::registry_set_value(key.get(), "x", platform::kRegistryDword, nullptr, 1));
    platform::registry_close_key(nullptr);
}

// Two writer processes and this one write at the same time: nothing is lost, and the value that
// all of them keep rewriting is always one writer's whole text.
TEST_F(RegistryTest, ProcessesShareTheStoreWithoutLosingOrMixingWrites) {
    constexpr int kWrites = 60;
    struct Writer {
        std::string prefix;
        char fill;
        int exit_code = -1;
    };
    std::vector<Writer> writers = {{sandbox_.unique("first"), 'a'}, {sandbox_.unique("second"), 'b'}};
    std::vector<std::thread> threads;
    for (Writer& writer : writers) {
        threads.emplace_back([&writer, this] {
            const std::string output = (sandbox_.root() / (writer.prefix + ".txt")).string();
            writer.exit_code = platform::run_process({CORVANE_TEST_REGISTRY_WRITER, kTestKey, writer.prefix,
                                                      std::to_string(kWrites), std::string(1, writer.fill)},
                                                     output);
        });
    }
    const std::string own_prefix = sandbox_.unique("parent");
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_TRUE(write_value(numbered_name(own_prefix, i), platform::kRegistryDword, le_bytes(i, 4)));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    writers.push_back({own_prefix, 0, 0});
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.prefix);
        ASSERT_EQ(writer.exit_code, 0);
        for (int i = 0; i < kWrites; ++i) {
            const ReadResult read = read_value(numbered_name(writer.prefix, i), 4);
            ASSERT_EQ(read.query, RegistryQuery::kRead) << i;
            EXPECT_EQ(read.bytes, le_bytes(i, 4)) << i;
        }
    }
    const ReadResult shared = read_value(kSharedName, kSharedTextLength + 1);
    ASSERT_EQ(shared.query, RegistryQuery::kRead);
    const bool whole_text = shared.bytes == std::string(kSharedTextLength, 'a') + '\0' ||
                            shared.bytes == std::string(kSharedTextLength, 'b') + '\0';
    EXPECT_TRUE(whole_text) << shared.bytes;
}

#if !CORVANE_TEST_WINDOWS_BUILD

// The stand-in's file: where it lives by default and what happens when it cannot be made.
TEST_F(RegistryTest, DefaultFileLivesInTheUserConfigDirectory) {
    struct Case {
        const char* label;
        std::optional<std::string> xdg_config_home;
        std::filesystem::path expected;  // below the sandbox's root
    };
    const std::filesystem::path root = sandbox_.root();
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME", (root / "xdg" / "deeper").string(), "xdg/deeper/corvane/registry.db"},
        {"HOME without XDG_CONFIG_HOME", std::nullopt, "home/.config/corvane/registry.db"},
        {"relative XDG_CONFIG_HOME is ignored", std::string("relative"),
         "home/.config/corvane/registry.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ScopedVariable no_override(platform::kRegistryPathVariable, std::nullopt);
        const ScopedVariable home("HOME", (root / "home").string());
        const ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg_config_home);
        ASSERT_TRUE(write_value("placed", platform::kRegistryDword, le_bytes(1, 4)));
        EXPECT_TRUE(std::filesystem::is_regular_file(root / c.expected));
        EXPECT_EQ(read_value("placed", 4).query, RegistryQuery::kRead);
        std::filesystem::remove_all(root / "home");
    }
}

TEST_F(RegistryTest, AFileThatCannotBeCreatedGivesNoKey) {
    const std::filesystem::path blocker = sandbox_.root() / "not a directory";
    std::ofstream(blocker) << "x";
    const ScopedVariable path(platform::kRegistryPathVariable, (blocker / "registry.db").string());
    EXPECT_EQ(open_key(), nullptr);
}

#endif

}  // namespace
