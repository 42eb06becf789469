// The xml module: documents into nested tables with TinyXML's default text handling, and the
// nesting limit that the interpreter's stack sets.
#include "modules/xml_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/lua_test_state.h"
#include "support/lua_chunks.h"

namespace {

// Prints a table with its keys sorted, numbers before texts, so that a whole document compares
// as one line: {1={1="hi",attr={k="v"},n=1,name="a"},n=1}.
constexpr const char* kDump =
    "local function dump(v)\n"
    "  if type(v) == 'string' then return string.format('%q', v) end\n"
    "  if type(v) ~= 'table' then return tostring(v) end\n"
    "  local keys = {}\n"
    "  for k in pairs(v) do keys[#keys + 1] = k end\n"
    "  table.sort(keys, function(a, b)\n"
    "    if type(a) ~= type(b) then return type(a) == 'number' end\n"
    "    return a < b\n"
    "  end)\n"
    "  local parts = {}\n"
    "  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. dump(v[k]) end\n"
    "  return '{' .. table.concat(parts, ',') .. '}'\n"
    "end\n";

class XmlModule : public testing::Test {
protected:
    XmlModule() { open_xml_module(L()); }

    lua_State* L() { return state_.get(); }

    // The document table of xml.parse(text), printed.
    std::string parsed(const std::string& text) {
        lua_pushlstring(L(), text.data(), text.size());
        lua_setglobal(L(), "text");
        return run_cached("return dump(xml.parse(text))");
    }

    std::string run_cached(const std::string& body) {
        const std::string source = kDump + body;
        if (source != cached_source_) {
            cached_chunk_ = test_support::compile_lua(source, "=test");
            cached_source_ = source;
        }
        int status = lua_test::load_canonical(L(), cached_chunk_, "=test");
        if (status == 0) {
            status = lua_pcall(L(), 0, 1, 0);
        }
        std::string result = (status == 0 ? "" : "error: ") + std::string(lua_tostring(L(), -1));
        lua_settop(L(), 0);
        return result;
    }

    lua_test::StatePointer state_ = lua_test::open_state();
    std::string cached_source_;
    std::vector<uint8_t> cached_chunk_;
};

struct Document {
    const char* text;
    const char* tables;
};

TEST_F(XmlModule, GivesNestedTablesOfElementsAttributesAndTexts) {
    const std::vector<Document> documents = {
        {"<a k=\"v\">hi</a>", "{1={1=\"hi\",attr={k=\"v\"},n=1,name=\"a\"},n=1}"},
        {"<a/>", "{1={name=\"a\"},n=1}"},
        {"<a x='1' y=\"2\" z=''/>", "{1={attr={x=\"1\",y=\"2\",z=\"\"},name=\"a\"},n=1}"},
        // Comments take no index; a node with only such children still counts them as none.
        {"<a><b/><!-- c -->t</a>", "{1={1={name=\"b\"},2=\"t\",n=2,name=\"a\"},n=1}"},
        {"<a><!-- only --></a>", "{1={n=0,name=\"a\"},n=1}"},
        {"<r><i>1</i><i>2</i>tail</r>",
         "{1={1={1=\"1\",n=1,name=\"i\"},2={1=\"2\",n=1,name=\"i\"},3=\"tail\",n=3,name=\"r\"},n=1}"},
        // The declaration, processing instructions and document types are skipped.
        {"<?xml version=\"1.0\"?><r/>", "{1={name=\"r\"},n=1}"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<!-- c -->\n<r/>", "{1={name=\"r\"},n=1}"},
        {"<r><?pi x?>t</r>", "{1={1=\"t\",n=1,name=\"r\"},n=1}"},
        // TinyXML's default text handling: white space condensed, entities replaced.
        {"<a>  x   y  </a>", "{1={1=\"x y\",n=1,name=\"a\"},n=1}"},
        {"<a>&amp;&lt;&gt;&quot;&apos;</a>", "{1={1=\"&<>\\\"'\",n=1,name=\"a\"},n=1}"},
        {"<a k=\"&amp;1\"/>", "{1={attr={k=\"&1\"},name=\"a\"},n=1}"},
        {"<a><![CDATA[<x>  y]]></a>", "{1={1=\"<x>  y\",n=1,name=\"a\"},n=1}"},
        // Text that is not well-formed yields what was parsed before the error.
        {"<a><b>x</b><c>", "{1={1={1=\"x\",n=1,name=\"b\"},2={name=\"c\"},n=2,name=\"a\"},n=1}"},
        {"<a><b>x</a>", "{1={1={1=\"x\",n=1,name=\"b\"},n=1,name=\"a\"},n=1}"},
        {"", "{}"},
        {"just text", "{}"},
    };
    for (const Document& document : documents) {
        EXPECT_EQ(parsed(document.text), document.tables) << document.text;
    }
}

// Any other value is no text; a number is its text form; a second argument is ignored.
TEST_F(XmlModule, TakesItsArgumentAsTextOrAsNoText) {
    EXPECT_EQ(run_cached("return dump(xml.parse()) .. dump(xml.parse({})) .. dump(xml.parse(nil, '<a/>'))"),
              "{}{}{}");
    EXPECT_EQ(run_cached("return tostring(dump(xml.parse(12)) == dump(xml.parse('12')))"), "true");
    EXPECT_EQ(run_cached("return dump(xml.parse('<a/>', 5))"), "{1={name=\"a\"},n=1}");
}

TEST_F(XmlModule, OpensWithoutChangingTheStack) {
    lua_pushinteger(L(), 7);
    open_xml_module(L());
    EXPECT_EQ(lua_gettop(L()), 1);
    EXPECT_EQ(lua_tointeger(L(), 1), 7);
}

std::string nested(int depth) {
    std::string text;
    for (int level = 0; level < depth; ++level) {
        text += "<e>";
    }
    for (int level = 0; level < depth; ++level) {
        text += "</e>";
    }
    return text;
}

// Each level of nesting holds a table on the stack: with the interpreter's 2048 slots, 2041
// levels are converted and one more raises the error, whose message has no position because
// xml.parse is called directly by pcall.
TEST_F(XmlModule, LimitsTheNestingDepthWithTheRecursionError) {
    const std::string walk =
        "local ok, t = pcall(xml.parse, text)\n"
        "if not ok then return t end\n"
        "local depth = 0\n"
        "t = t[1]\n"
        "while t do depth = depth + 1 assert(t.name == 'e') t = t[1] end\n"
        "return depth\n";
    lua_pushstring(L(), nested(2041).c_str());
    lua_setglobal(L(), "text");
    EXPECT_EQ(run_cached(walk), "2041");
    lua_pushstring(L(), nested(2042).c_str());
    lua_setglobal(L(), "text");
    EXPECT_EQ(run_cached(walk), "stack overflow (LuaXML_ParseNode : recursion too deep)");
    // The state goes on working after the error, with the document released by the collector.
    EXPECT_EQ(run_cached("collectgarbage() return dump(xml.parse('<a/>'))"), "{1={name=\"a\"},n=1}");
}

// Called from a script line, the error carries that line as its position.
TEST_F(XmlModule, RaisesTheRecursionErrorInTheCallingScript) {
    lua_pushstring(L(), nested(2100).c_str());
    lua_setglobal(L(), "text");
    EXPECT_EQ(lua_test::run_source(L(), "local t = xml.parse(text) return 'converted'"),
              "error: test:1: stack overflow (LuaXML_ParseNode : recursion too deep)");
}

}  // namespace
