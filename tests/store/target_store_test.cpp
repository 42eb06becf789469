#include "store/target_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"
#include "pack/raw_rsa.h"
#include "package/test_packages.h"
#include "platform/files.h"
#include "platform/scratch_directory.h"

namespace {

using Key = std::array<uint8_t, 16>;

// Zero bytes inside the key make sure nothing treats it as a text.
constexpr Key kKey = {0x3a, 0x00, 0x91, 0x7c, 0x00, 0x42, 0xee, 0x05,
                      0x18, 0xd3, 0x00, 0x6b, 0x27, 0xf0, 0x99, 0x01};
constexpr uint8_t kUntouchedKeyByte = 0xee;

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique
// within a suite, so the labels are written as single words.
template <typename Case>
std::string case_label(const testing::TestParamInfo<Case>& case_info) {
    return case_info.param.label;
}

// Stops at the end of the field even if no zero byte is found, so a field filled to its last byte
// is not read past.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Base64 of the text enciphered with RC4 under key: one enciphered line of the target file.
std::string enciphered(const std::string& plain, const Key& key) {
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    Rc4State state;
    rc4_setup(&state, key.data(), static_cast<int32_t>(key.size()));
    rc4_crypt(&state, bytes.data(), static_cast<int32_t>(bytes.size()));
    std::string text(static_cast<size_t>(base64_encoded_length(static_cast<int32_t>(bytes.size()))) + 1,
                     '\0');
    text.resize(
        static_cast<size_t>(base64_encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data())));
    return text;
}

// The last line gets its line break too, so the result always ends in one unless there are no
// lines.
std::string joined(const std::vector<std::string>& lines, const std::string& line_break) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + line_break;
    }
    return text;
}

class TargetStore : public ScratchDirectory {
protected:
    void SetUp() override {
        ASSERT_TRUE(rsa_load_key());
        const std::u16string directory = root_.u16string();
        ASSERT_LT(directory.size(), std::size(session_.cache_dir));
        // Copies no terminator: session_ starts zeroed and the size check above is strict, so a
        // zero unit is left after the path.
        std::copy(directory.begin(), directory.end(), session_.cache_dir);
        begin_session();
    }

    // The record as session start hands it to the load: fresh, with the default names.
    void begin_session(const Key& key = Key{}) {
        // The whole record is replaced, which makes a second call within a test act as a new run
        // of the program: id, names and keys of the earlier session are gone. A test that needs a
        // key must pass it again each time, as the default is all zeros.
        internal_ = ORVINTERNAL{};
        session_.internal = &internal_;
        std::strcpy(internal_.script_filename, "orvel.sdb");
        std::strcpy(internal_.target_filename, "orvel.tdb");
        std::copy(key.begin(), key.end(), internal_.target_key);
    }

    Key target_key() const {
        Key key;
        std::copy_n(internal_.target_key, key.size(), key.begin());
        return key;
    }
    std::string script_filename() const {
        return field(internal_.script_filename, sizeof internal_.script_filename);
    }
    std::string target_filename() const {
        return field(internal_.target_filename, sizeof internal_.target_filename);
    }
    std::string client_key() const { return field(internal_.client_key, sizeof internal_.client_key); }
    std::string client_key_text() const {
        return field(internal_.client_key_text, sizeof internal_.client_key_text);
    }
    bool keys_cleared() const {
        return internal_.client_key[0] == 0 && internal_.target_key[0] == 0 &&
               internal_.client_key_text[0] == 0;
    }

    void set_script_filename(const std::string& name) {
        // Strictly less, because the copy includes the zero byte: a name of 511 characters takes
        // 512 bytes. A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_LT(name.size(), sizeof internal_.script_filename);
        std::memcpy(internal_.script_filename, name.c_str(), name.size() + 1);
    }
    void set_target_filename(const std::string& name) {
        ASSERT_LT(name.size(), sizeof internal_.target_filename);
        std::memcpy(internal_.target_filename, name.c_str(), name.size() + 1);
    }

    // A target file as a server's earlier session left it: no client key, lines under key.
    void write_target_file(const std::string& name, const std::vector<std::string>& plain_lines,
                           const Key& key = kKey) const {
        // The first line belongs to the client key text and is left empty here, so the load has to
        // use the target key that the test gave to begin_session.
        std::vector<std::string> lines{""};
        for (const std::string& plain : plain_lines) {
            lines.push_back(enciphered(plain, key));
        }
        // Widens the name byte by byte, which is right for ASCII names only.
        write_file(std::u16string(name.begin(), name.end()), joined(lines, "\r\n"));
    }

    std::string file_bytes(const std::string& name) const {
        // Opened in binary mode so that carriage returns reach the comparison on every platform.
        std::ifstream in(root_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> directory_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            names.push_back(entry.path().filename().string());
        }
        // The order in which a directory is listed is not fixed, so the names are sorted to
        // compare equal. Subdirectories are listed by name but not entered.
        std::sort(names.begin(), names.end());
        return names;
    }

    ORVSESSION session_{};
    ORVINTERNAL internal_{};
};

// ----- Save and load ----------------------------------------------------------------------------

struct RoundTripCase {
    const char* label;
    int64_t target_id;
    std::string script_filename;
};

class TargetStoreRoundTrip : public TargetStore, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(TargetStoreRoundTrip, LoadGivesBackWhatWasSaved) {
    const RoundTripCase& c = GetParam();
    begin_session(kKey);
    internal_.target_id = c.target_id;
    set_script_filename(c.script_filename);
    ASSERT_TRUE(store::tdb_save(&session_));

    // Without this the values checked below would still be there from before the save. No client
    // key text was saved, so the key is handed over again.
    begin_session(kKey);
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(internal_.target_id, c.target_id);
    EXPECT_EQ(script_filename(), c.script_filename);
    EXPECT_EQ(target_key(), kKey);
    // Also shows that the file written beside the target during the save is gone.
    EXPECT_EQ(directory_names(), std::vector<std::string>{"orvel.tdb"});
}

INSTANTIATE_TEST_SUITE_P(Values, TargetStoreRoundTrip,
                         testing::Values(RoundTripCase{"Small", 1, "orvel.sdb"},
                                         RoundTripCase{"Negative", -1, "orvel.sdb"},
                                         RoundTripCase{"Lowest", INT32_MIN, "orvel.sdb"},
                                         RoundTripCase{"Highest", INT32_MAX, "x"},
                                         RoundTripCase{"Subdirectory", 424242, "scripts/client.sdb"},
                                         RoundTripCase{"LongestName", 7, std::string(511, 'n')}),
                         case_label<RoundTripCase>);

// Fixes the layout byte for byte: the client key text in the clear, then the id and the script
// name, each on an enciphered line of its own.
TEST_F(TargetStore, WritesThreeLinesWithWindowsLineEnds) {
    begin_session(kKey);
    std::strcpy(internal_.client_key_text, "Q2xpZW50S2V5");
    internal_.target_id = 77;
    ASSERT_TRUE(store::tdb_save(&session_));
    EXPECT_EQ(file_bytes("orvel.tdb"), joined({"Q2xpZW50S2V5", enciphered("targetid=77", kKey),
                                               enciphered("script_filename=orvel.sdb", kKey)},
                                              "\r\n"));
}

// Bytes that would end or break a line, or end a file read in text mode, if the enciphered lines
// were written as they are.
class TargetStoreAwkwardBytes : public TargetStore, public testing::WithParamInterface<uint8_t> {};

TEST_P(TargetStoreAwkwardBytes, SurviveTheRoundTrip) {
    const std::string plain = "targetid=90210";
    // A key whose stream turns some byte of the line into the awkward one.
    Key key = kKey;
    bool found = false;
    // Varies the first two key bytes and stops at the first key that yields the wanted byte; key
    // then still holds that choice, as the condition is checked before the next change. The text
    // searched has to be the very line that the save writes for id 90210, so the two must be
    // changed together.
    for (int seed = 0; seed < 65536 && !found; ++seed) {
        key[0] = static_cast<uint8_t>(seed);
        key[1] = static_cast<uint8_t>(seed >> 8);
        std::vector<uint8_t> bytes(plain.begin(), plain.end());
        Rc4State state;
        rc4_setup(&state, key.data(), static_cast<int32_t>(key.size()));
        rc4_crypt(&state, bytes.data(), static_cast<int32_t>(bytes.size()));
        found = std::find(bytes.begin(), bytes.end(), GetParam()) != bytes.end();
    }
    ASSERT_TRUE(found);

    begin_session(key);
    internal_.target_id = 90210;
    ASSERT_TRUE(store::tdb_save(&session_));
    begin_session(key);
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(internal_.target_id, 90210);
    EXPECT_EQ(script_filename(), "orvel.sdb");
}

INSTANTIATE_TEST_SUITE_P(Bytes, TargetStoreAwkwardBytes, testing::Values(0x00, '\n', '\r', 0x1a));

// ----- Reading lines ----------------------------------------------------------------------------

struct Line {
    std::string text;
    bool raw = false;  // written as it stands instead of enciphered
};

// Gives the lines that follow the empty first one and what the record must hold after the load. A
// target_id of 0 also means that the keys are expected to be cleared.
struct LoadCase {
    const char* label;
    std::vector<Line> lines;
    int64_t target_id;
    std::string script_filename;
};

class TargetStoreLoad : public TargetStore, public testing::WithParamInterface<LoadCase> {
protected:
    void write_lines(const std::string& line_break) const {
        std::vector<std::string> lines{""};
        for (const Line& line : GetParam().lines) {
            lines.push_back(line.raw ? line.text : enciphered(line.text, kKey));
        }
        write_file(u"orvel.tdb", joined(lines, line_break));
    }
    // Loads into a record whose script name is the default, so a case that expects "orvel.sdb"
    // shows that no name was taken from the file. The client key is preset by hand because the
    // file has none; it must survive when an id was found and go, along with the target key, when
    // the id is 0.
    void expect_loaded() {
        const LoadCase& c = GetParam();
        begin_session(kKey);
        std::strcpy(internal_.client_key, "0011");
        ASSERT_EQ(store::tdb_load(&session_), 1);
        EXPECT_EQ(internal_.target_id, c.target_id);
        EXPECT_EQ(script_filename(), c.script_filename);
        EXPECT_EQ(keys_cleared(), c.target_id == 0);
        if (c.target_id != 0) {
            EXPECT_EQ(target_key(), kKey);
            EXPECT_EQ(client_key(), "0011");
        }
    }
};

// The same cases run with both kinds of line end, and the results must not differ.
TEST_P(TargetStoreLoad, WithWindowsLineEnds) {
    write_lines("\r\n");
    expect_loaded();
}

TEST_P(TargetStoreLoad, WithPlainLineFeeds) {
    write_lines("\n");
    expect_loaded();
}

// The longest script name a load takes; one character more and the name is refused whole, not
// shortened.
const std::string kLongName(511, 'l');

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetStoreLoad,
    testing::Values(
        LoadCase{"BothNamesOnOneLine", {{"targetid=7&script_filename=a.sdb"}}, 7, "a.sdb"},
        LoadCase{"NamesInAnyCase", {{"TargetID=9&SCRIPT_FILENAME=b.sdb"}}, 9, "b.sdb"},
        LoadCase{"OtherNamesIgnored", {{"colour=red&targetid=6"}}, 6, "orvel.sdb"},
        LoadCase{"LaterLinesWin", {{"targetid=1&script_filename=a.sdb"}, {"targetid=2"}}, 2, "a.sdb"},
        LoadCase{"CommentIgnored", {{"#targetid=5&script_filename=c.sdb"}}, 0, "orvel.sdb"},
        LoadCase{"CommentThenValues", {{"# written by hand"}, {"targetid=8"}}, 8, "orvel.sdb"},
        LoadCase{"NoUserIdClearsTheKeys", {{"script_filename=c.sdb"}}, 0, "c.sdb"},
        LoadCase{"ZeroUserIdClearsTheKeys", {{"targetid=0"}}, 0, "orvel.sdb"},
        LoadCase{"TrailingLineFeedCut", {{"targetid=3\n"}}, 3, "orvel.sdb"},
        LoadCase{"TrailingReturnCut", {{"targetid=4&script_filename=d.sdb\r"}}, 4, "d.sdb"},
        LoadCase{"LeadingBlanksAndSign", {{"targetid=  -12x"}}, -12, "orvel.sdb"},
        LoadCase{"NoDigits", {{"targetid=abc"}}, 0, "orvel.sdb"},
        LoadCase{"TooLargeStopsAtTheTop", {{"targetid=99999999999"}}, INT32_MAX, "orvel.sdb"},
        LoadCase{"TooSmallStopsAtTheBottom", {{"targetid=-99999999999"}}, INT32_MIN, "orvel.sdb"},
        LoadCase{"ParentNameRefused", {{"targetid=5&script_filename=../evil.sdb"}}, 5, "orvel.sdb"},
        LoadCase{"AbsoluteNameRefused", {{"targetid=5&script_filename=/tmp/evil.sdb"}}, 5, "orvel.sdb"},
        LoadCase{"DriveNameRefused", {{"targetid=5&script_filename=C:evil.sdb"}}, 5, "orvel.sdb"},
        LoadCase{"EmptyNameRefused", {{"targetid=5&script_filename="}}, 5, "orvel.sdb"},
        LoadCase{"LongestNameTaken", {{"targetid=5&script_filename=" + kLongName}}, 5, kLongName},
        LoadCase{
            "OverlongNameRefused", {{"targetid=5&script_filename=" + kLongName + "l"}}, 5, "orvel.sdb"},
        LoadCase{"DamagedLineSkipped", {{"!!not*base64!!", true}, {"targetid=11"}}, 11, "orvel.sdb"},
        LoadCase{"LineOfPadding", {{"====", true}, {"targetid=12"}}, 12, "orvel.sdb"},
        // Each pad counts one byte less, so the last byte of the line is not deciphered and is no
        // part of it.
        LoadCase{"PadsBeyondTheLine",
                 {{enciphered("targetid=5&script_filename=abc", kKey) + "====", true}},
                 5,
                 "ab"},
        // Longer than a piece: both pieces decipher to noise, and the next line still counts.
        LoadCase{"OverlongLineInPieces",
                 {{"script_filename=" + std::string(900, 'p')}, {"targetid=13"}},
                 13,
                 "orvel.sdb"}),
    case_label<LoadCase>);

TEST_F(TargetStore, LinesUnderAnotherKeyGiveNothing) {
    Key other = kKey;
    // One changed bit in the last byte is enough, since the whole key goes into the RC4 setup and
    // the stream differs from then on.
    other[15] ^= 0x80;
    write_target_file("orvel.tdb", {"targetid=21&script_filename=a.sdb"}, other);
    begin_session(kKey);
    // The load still answers 1, because a file was there and was read. With no id recovered, it
    // ends like a file that names none.
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(internal_.target_id, 0);
    EXPECT_EQ(script_filename(), "orvel.sdb");
    EXPECT_TRUE(keys_cleared());
}

// An existing file without any line is not the same as no file: the load answers 1, finds no id
// and clears the keys, including the key text the record held before.
TEST_F(TargetStore, EmptyFileGivesUpTheKey) {
    write_file(u"orvel.tdb", "");
    begin_session(kKey);
    std::strcpy(internal_.client_key_text, "earlier");
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_TRUE(keys_cleared());
}

TEST_F(TargetStore, OverlongFirstLineIsNoClientKey) {
    // The 1500 characters are passed over to their line end. If the rest were taken for further
    // lines, or the start for a key text, the id on the second line or the key it needs would be
    // lost.
    write_file(u"orvel.tdb", joined({std::string(1500, 'Q'), enciphered("targetid=14", kKey)}, "\r\n"));
    begin_session(kKey);
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(internal_.target_id, 14);
    EXPECT_EQ(client_key_text(), "");
    EXPECT_EQ(target_key(), kKey);
}

TEST_F(TargetStore, NoFileChangesNothing) {
    begin_session(kKey);
    // A nonzero id makes a reset visible. The byte comparison then covers the whole record, names
    // and keys included, without naming each field.
    internal_.target_id = 5;
    const ORVINTERNAL before = internal_;
    EXPECT_EQ(store::tdb_load(&session_), 0);
    EXPECT_EQ(std::memcmp(&before, &internal_, sizeof before), 0);
}

// ----- The search for another target file -------------------------------------------------------

struct SearchCase {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    const char* taken;  // null when none is
};

class TargetStoreSearch : public TargetStore, public testing::WithParamInterface<SearchCase> {};

// Every file holds the same id, so it is target_filename that tells which one was read. A file
// found by the search puts its name into the record; a search without result leaves the default
// name there.
TEST_P(TargetStoreSearch, TakesOnlyNamesEndingInTheSuffix) {
    const SearchCase& c = GetParam();
    for (const std::string& name : c.files) {
        write_target_file(name, {"targetid=31"});
    }
    for (const std::string& name : c.directories) {
        std::filesystem::create_directory(root_ / name);
    }
    begin_session(kKey);
    const int result = store::tdb_load(&session_);
    if (c.taken == nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(internal_.target_id, 0);
        EXPECT_EQ(target_filename(), "orvel.tdb");
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(internal_.target_id, 31);
        EXPECT_EQ(target_filename(), c.taken);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, TargetStoreSearch,
    testing::Values(SearchCase{"OtherName", {"other.tdb"}, {}, "other.tdb"},
                    SearchCase{"DefaultFirst", {"orvel.tdb", "other.tdb"}, {}, "orvel.tdb"},
                    SearchCase{"SuffixTwice", {"twice.tdb.tdb"}, {}, nullptr},
                    SearchCase{"SuffixInCapitals", {"upper.TDB"}, {}, nullptr},
                    SearchCase{"SuffixNotAtTheEnd", {"near.tdbx", "near.tdb.bak"}, {}, nullptr},
                    SearchCase{"DirectoryIsNoFile", {}, {"folder.tdb"}, nullptr},
                    SearchCase{"PassesOverTheUntaken",
                               {"twice.tdb.tdb", "upper.TDB", "taken.tdb"},
                               {"folder.tdb"},
                               "taken.tdb"},
                    SearchCase{"EmptyDirectory", {}, {}, nullptr}),
    case_label<SearchCase>);

TEST_F(TargetStore, MarkedFileIsStillRead) {
    write_target_file("marked.tdb", {"targetid=32"});
    // The file does not have the default name, so this covers both finding a read-only file
    // through the search and reading it.
    ASSERT_NE(platform::set_attributes(path(u"marked.tdb").c_str(), platform::kAttributeReadOnly), 0);
    begin_session(kKey);
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(internal_.target_id, 32);
    EXPECT_EQ(target_filename(), "marked.tdb");
}

TEST_F(TargetStore, SaveAfterTheSearchWritesTheHandshakesName) {
    write_target_file("other.tdb", {"targetid=33"});
    begin_session(kKey);
    ASSERT_EQ(store::tdb_load(&session_), 1);
    const std::string other = file_bytes("other.tdb");
    // The search has put "other.tdb" into the record. Setting the name back stands for what the
    // handshake does before a save, and the save must follow the record, not the file that was
    // read.
    set_target_filename("orvel.tdb");
    ASSERT_TRUE(store::tdb_save(&session_));
    // The file that was found stays as it was, byte for byte. Both files now exist, and the load
    // that follows takes the default name first.
    EXPECT_EQ(file_bytes("other.tdb"), other);
    begin_session(kKey);
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(internal_.target_id, 33);
}

// ----- Saves that cannot be made ----------------------------------------------------------------

class TargetStoreFailedSave : public TargetStore {
protected:
    // The result of the save is not checked here; loaded_user_id shows afterwards whether it
    // reached the file.
    void save_user_id(int64_t id) {
        begin_session(kKey);
        internal_.target_id = id;
        store::tdb_save(&session_);
    }
    // Starts a new session before loading, so the id returned is the one in the file and not the
    // one a failed save left in the record.
    int64_t loaded_user_id() {
        begin_session(kKey);
        EXPECT_EQ(store::tdb_load(&session_), 1);
        return internal_.target_id;
    }
};

TEST_F(TargetStoreFailedSave, KeepsTheOldFileWhenNoFileCanBeMadeBesideIt) {
    save_user_id(1);
    // A directory occupies the name that the save uses for its new file. The save has to fail at
    // that point, before the old file is touched, so id 1 is still there.
    std::filesystem::create_directory(root_ / "orvel.tdb.tmp");
    begin_session(kKey);
    internal_.target_id = 2;
    EXPECT_FALSE(store::tdb_save(&session_));
    EXPECT_EQ(loaded_user_id(), 1);
}

TEST_F(TargetStoreFailedSave, RemovesItsFileWhenTheReplacementFails) {
    // Here the new file can be written, but a directory with something in it cannot be replaced by
    // a file. The failed save must then remove what it wrote, leaving the directory as the only
    // entry.
    std::filesystem::create_directories(root_ / "orvel.tdb" / "inside");
    begin_session(kKey);
    internal_.target_id = 3;
    EXPECT_FALSE(store::tdb_save(&session_));
    EXPECT_EQ(directory_names(), std::vector<std::string>{"orvel.tdb"});
}

// Both the target and a leftover temporary file are read-only, so the save has to get past the
// mark twice: once to write its own file and once to replace the old one.
TEST_F(TargetStoreFailedSave, ReplacesAMarkedFileAndALeftoverOne) {
    save_user_id(4);
    ASSERT_NE(platform::set_attributes(path(u"orvel.tdb").c_str(), platform::kAttributeReadOnly), 0);
    write_file(u"orvel.tdb.tmp", "left by a crash");
    ASSERT_NE(platform::set_attributes(path(u"orvel.tdb.tmp").c_str(), platform::kAttributeReadOnly), 0);
    begin_session(kKey);
    internal_.target_id = 5;
    EXPECT_TRUE(store::tdb_save(&session_));
    EXPECT_EQ(loaded_user_id(), 5);
    EXPECT_EQ(directory_names(), std::vector<std::string>{"orvel.tdb"});
}

class TargetStoreRefusedName : public TargetStoreFailedSave,
                               public testing::WithParamInterface<std::string> {};

// The names with parent steps would both end up at the path in outside, next to the scratch
// directory. The empty name needs its own check: the path rule accepts it and build_cache_path
// turns it into the directory itself, so a save that went on would create its file at the
// directory's path plus ".tmp".
TEST_P(TargetStoreRefusedName, WritesNothingAnywhere) {
    const std::filesystem::path outside = root_ / ".." / "escape.tdb";
    begin_session(kKey);
    internal_.target_id = 6;
    set_target_filename(GetParam());
    EXPECT_FALSE(store::tdb_save(&session_));
    EXPECT_TRUE(directory_names().empty());
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(root_.string() + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Names, TargetStoreRefusedName,
                         testing::Values("../escape.tdb", "sub/../../escape.tdb", "/escape.tdb",
                                         "C:escape.tdb", "$escape.tdb", ""));

// ----- The client key ---------------------------------------------------------------------------

class ClientKey : public TargetStore {
protected:
    // The base class resets the record, so the filling has to come after it. Bytes of the target
    // key that still hold it later were not written.
    void SetUp() override {
        TargetStore::SetUp();
        std::fill(std::begin(internal_.target_key), std::end(internal_.target_key), kUntouchedKeyByte);
    }

    static std::string base64(const std::vector<uint8_t>& bytes) {
        std::string text(static_cast<size_t>(base64_encoded_length(static_cast<int32_t>(bytes.size()))) + 1,
                         '\0');
        text.resize(static_cast<size_t>(
            base64_encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data())));
        return text;
    }

    // What the session server sends: a block of the digits and zero bytes up to its end (other
    // bytes than zero after the digits' zero: fill), transformed with the private key.
    static std::string signed_client_key(const std::string& digits, uint8_t fill = 0) {
        const auto& key = test_packages::signing_key();
        std::vector<uint8_t> block(pack::kBlockSize, fill);
        std::copy(digits.begin(), digits.end(), block.begin());
        block[digits.size()] = 0;
        EXPECT_TRUE(pack::rsa_raw_block(block.data(), key->private_exponent, key->modulus, block.data()));
        return base64(block);
    }

    // The prefix may hold at most 16 bytes, as it is copied into the key without a check.
    Key expected_key(const std::vector<uint8_t>& prefix) const {
        Key key;
        key.fill(kUntouchedKeyByte);
        std::copy(prefix.begin(), prefix.end(), key.begin());
        return key;
    }
};

struct DerivationCase {
    const char* label;
    std::string digits;
    std::vector<uint8_t> key_prefix;  // what target_key begins with; the rest keeps its bytes
    uint8_t fill = 0;                 // the block's bytes after the digits' zero
};

class ClientKeyDerivation : public ClientKey, public testing::WithParamInterface<DerivationCase> {};

TEST_P(ClientKeyDerivation, FromABlockSignedWithTheDevelopmentKey) {
    if (!test_packages::signing_key()) {
        GTEST_SKIP() << "this build's public key is not the development key";
    }
    const DerivationCase& c = GetParam();
    const std::string text = signed_client_key(c.digits, c.fill);
    store::apply_client_key(&session_, text.c_str());
    EXPECT_EQ(client_key_text(), text);
    // Only the layout the server writes is a key.
    EXPECT_EQ(client_key(), c.key_prefix.empty() ? "" : c.digits);
    EXPECT_EQ(target_key(), expected_key(c.key_prefix));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ClientKeyDerivation,
    testing::Values(DerivationCase{"WholeKey",
                                   "00112233445566778899aabbccddeeff",
                                   {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                    0xcc, 0xdd, 0xee, 0xff}},
                    DerivationCase{"WholeKeyInMixedCase",
                                   "0A1b2C3d445566778899AaBbCcDdEeFf",
                                   {0x0a, 0x1b, 0x2c, 0x3d, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                    0xcc, 0xdd, 0xee, 0xff}},
                    // Anything else the public key opens (any number below the modulus does) is no key.
                    DerivationCase{"ShortKey", "0a1b2c3d", {}},
                    DerivationCase{"OddDigitCount", "00112233445566778899aabbccddeef", {}},
                    DerivationCase{"OtherCharacters", "00112233445566778899aabbccddeexy", {}},
                    DerivationCase{"TooManyDigits", "00112233445566778899aabbccddeeff0", {}},
                    DerivationCase{"BytesAfterTheZero", "00112233445566778899aabbccddeeff", {}, 0x5a},
                    DerivationCase{"RandomBytes", "\x01\x9c\xe3\x07", {}, 0xa7},
                    DerivationCase{"NoDigits", "", {}}),
    case_label<DerivationCase>);

TEST_F(ClientKey, NextSessionDerivesTheKeyFromTheFile) {
    if (!test_packages::signing_key()) {
        GTEST_SKIP() << "this build's public key is not the development key";
    }
    const std::string text = signed_client_key("0123456789abcdeffedcba9876543210");
    begin_session();
    store::apply_client_key(&session_, text.c_str());
    const Key derived = target_key();
    internal_.target_id = 55;
    set_script_filename("named.sdb");
    ASSERT_TRUE(store::tdb_save(&session_));

    // The record now has an all-zero key again. The load must derive the key from the first line
    // before it deciphers the other two, or the id and the name below would not come back.
    begin_session();
    ASSERT_EQ(store::tdb_load(&session_), 1);
    EXPECT_EQ(target_key(), derived);
    EXPECT_EQ(client_key_text(), text);
    EXPECT_EQ(internal_.target_id, 55);
    EXPECT_EQ(script_filename(), "named.sdb");
}

struct UnsignedCase {
    const char* label;
    std::vector<uint8_t> decoded;  // what the text decodes to
    std::string client_key;        // what client_key then holds
};

class ClientKeyWithoutKey : public ClientKey, public testing::WithParamInterface<UnsignedCase> {};

// The text is kept even when it yields no key. client_key stays empty and the target key keeps
// every byte of its filling.
TEST_P(ClientKeyWithoutKey, LeavesTheTargetKey) {
    const UnsignedCase& c = GetParam();
    const std::string text = base64(c.decoded);
    store::apply_client_key(&session_, text.c_str());
    EXPECT_EQ(client_key_text(), text);
    EXPECT_EQ(client_key(), c.client_key);
    EXPECT_EQ(target_key(), expected_key({}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ClientKeyWithoutKey,
    testing::Values(
        // Not below the modulus: never made with the private key, so no key is loaded, and the
        // server's next one can take its place.
        UnsignedCase{"BlockAboveTheModulus", std::vector<uint8_t>(128, 0xff), ""},
        // What a forger writes: digits in the clear behind a byte that puts the block above the
        // modulus; read as they stand they would be a key of the forger's choosing.
        UnsignedCase{"ForgedDigitsAboveTheModulus",
                     [] {
                         std::vector<uint8_t> block(128, 0x5a);
                         const std::string digits = std::string("\xff").append(31, '7');
                         std::copy(digits.begin(), digits.end(), block.begin());
                         block[digits.size()] = 0;
                         return block;
                     }(),
                     ""},
        // Longer than a block before its first zero byte: not opened at all, so no key either.
        UnsignedCase{"LongerThanABlock", std::vector<uint8_t>(200, 'A'), ""},
        UnsignedCase{"BeginsWithZero", {0x00, '1', '2'}, ""}),
    case_label<UnsignedCase>);

// An empty text replaces the stored text but does not undo a key that is already in the record.
TEST_F(ClientKey, EmptyTextEmptiesOnlyTheText) {
    std::strcpy(internal_.client_key_text, "earlier");
    std::strcpy(internal_.client_key, "0011");
    store::apply_client_key(&session_, "");
    EXPECT_EQ(client_key_text(), "");
    EXPECT_EQ(client_key(), "0011");
    EXPECT_EQ(target_key(), expected_key({}));
}

TEST_F(ClientKey, TextLongerThanItsFieldChangesNothing) {
    std::strcpy(internal_.client_key_text, "earlier");
    // 511 characters and the zero byte just fit. With one more the call must return before
    // changing the record, so the earlier text stays whole instead of being replaced by a
    // shortened one. The text that fits is stored, though it yields no key.
    const std::string longest(511, 'Q');
    store::apply_client_key(&session_, (longest + "Q").c_str());
    EXPECT_EQ(client_key_text(), "earlier");
    EXPECT_EQ(client_key(), "");

    store::apply_client_key(&session_, longest.c_str());
    EXPECT_EQ(client_key_text(), longest);
    EXPECT_EQ(target_key(), expected_key({}));
}

// ----- The SDK version text ---------------------------------------------------------------------

struct VersionCase {
    int32_t size;
    const char* text;
};

class SdkVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(SdkVersion, FillsTheFieldAndNothingBeyond) {
    const VersionCase& c = GetParam();
    std::array<char, 80> out;
    out.fill('#');
    store::build_sdk_version(out.data(), c.size);
    const std::string expected = c.text;
    EXPECT_EQ(std::string(out.data(), expected.size()), expected);
    // After the text, the rest of the stated size must be zero bytes and everything beyond it must
    // keep the filling. The array is larger than the largest size tested, so writing too far shows
    // up here.
    for (size_t n = expected.size(); n < out.size(); ++n) {
        ASSERT_EQ(out[n], n < static_cast<size_t>(c.size) ? '\0' : '#') << "at " << n;
    }
}

// The text has 21 characters. A size of 22 holds it with its zero byte; 21 does not, and the field
// is then zeroed rather than given a shortened version. A size of 0 must write nothing at all.
INSTANTIATE_TEST_SUITE_P(Sizes, SdkVersion,
                         testing::Values(VersionCase{64, "1.2200.ORVSDK_RELEASE"},
                                         VersionCase{22, "1.2200.ORVSDK_RELEASE"}, VersionCase{21, ""},
                                         VersionCase{1, ""}, VersionCase{0, ""}));

}  // namespace
