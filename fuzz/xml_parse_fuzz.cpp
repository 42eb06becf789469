// xml.parse on any text, as a script would call it: it returns a table or raises the nesting
// error, and never takes the process down. Beside it, TinyXML parses the same text on its own:
// its tree is never deeper than one level past the limit, and xml.parse raises the nesting error
// exactly when the tree is deeper than the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "lauxlib.h"
#include "lua.h"
#include "modules/xml_module.h"
#include "support/tinyxml_tree_depth.h"
#include "tinyxml.h"

namespace {

constexpr size_t kDeepestNesting = TIXML_MAX_ELEMENT_DEPTH;
// Deep enough to pass the limit with the shortest levels ("<e>"). TinyXML looks up its document
// through every open level for each node it reads, so the time per text grows with length times
// depth; this keeps each run well inside the fuzzer's timeout.
constexpr size_t kLongestText = 8 * 1024;
constexpr const char* kTooDeep = "stack overflow (LuaXML_ParseNode : recursion too deep)";

// The first byte repeats the rest, so that short inputs reach the nesting limit.
std::string text_of(const uint8_t* data, size_t size) {
    std::string text;
    if (size == 0) {
        return text;
    }
    const std::string piece(reinterpret_cast<const char*>(data + 1), size - 1);
    if (piece.empty()) {
        return text;
    }
    const size_t wanted = 1 + static_cast<size_t>(data[0]) * 16;
    const size_t count = std::min(wanted, std::max<size_t>(1, kLongestText / piece.size()));
    for (size_t index = 0; index < count; ++index) {
        text += piece;
    }
    return text;
}

// The element depth of TinyXML's tree of the text, read as xml.parse has TinyXML read it.
size_t tinyxml_depth(const std::string& text) {
    std::string padded = text.c_str();
    padded.append(3, '\0');
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const size_t built = test_support::tree_depth(document);
    FUZZ_CHECK(built <= kDeepestNesting + 1);
    return built;
}

lua_State* xml_state() {
    static lua_State* const state = [] {
        lua_State* L = luaL_newstate();
        FUZZ_CHECK(L != nullptr);
        open_xml_module(L);
        return L;
    }();
    return state;
}

void check_script_parse(const std::string& text, size_t depth) {
    lua_State* L = xml_state();
    lua_getglobal(L, "xml");
    lua_getfield(L, -1, "parse");
    lua_remove(L, -2);
    lua_pushlstring(L, text.data(), text.size());
    if (lua_pcall(L, 1, 1, 0) == 0) {
        FUZZ_CHECK(lua_istable(L, -1));
        FUZZ_CHECK(depth <= kDeepestNesting);
    } else {
        FUZZ_CHECK(std::strcmp(lua_tostring(L, -1), kTooDeep) == 0);
        FUZZ_CHECK(depth > kDeepestNesting);
    }
    lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = text_of(data, size);
    check_script_parse(text, tinyxml_depth(text));
    return 0;
}
