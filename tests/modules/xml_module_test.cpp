// The xml module: documents into nested tables with TinyXML's default text handling, and the
// nesting limit that the interpreter's stack sets, which our build's TinyXML keeps to in its own
// recursion on a thread's stack.
#include "modules/xml_module.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "script/lua_test_state.h"
#include "support/lua_chunks.h"
#include "support/tinyxml_tree_depth.h"
#include "tinyxml.h"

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
        // Read as UTF-8 (the declaration says nothing else), the last byte starts a sequence
        // that runs past the end of the text; TinyXML must stop at the end all the same.
        {"<?xml?><a>x\xe0", "{1={1=\"x\xe0\",n=1,name=\"a\"},n=1}"},
        {"<?xml?><a k=\"\xf0", "{1={name=\"a\"},n=1}"},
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

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t index = 0; index < count; ++index) {
        text += piece;
    }
    return text;
}

// Where TinyXML stops reading a text that is not well-formed, what follows is never parsed, so
// however deep it nests it raises nothing: the tables hold what TinyXML read.
TEST_F(XmlModule, DeepMarkupAfterWhereTinyXmlStopsIsNeverRead) {
    const std::string deep = repeated("<e>", 3000);
    const std::vector<Document> documents = {
        {"<a></b>", "{1={name=\"a\"},n=1}"},
        {"<a b><c>", "{1={name=\"a\"},n=1}"},
        {"<a/>text", "{1={name=\"a\"},n=1}"},
        {"<!DOCTYPE a [ <!ELEMENT a ANY> ]><a/>", "{n=0}"},
        {"<a><b></c>", "{1={1={name=\"b\"},n=1,name=\"a\"},n=1}"},
    };
    for (const Document& document : documents) {
        EXPECT_EQ(parsed(document.text + deep), document.tables) << document.text;
    }
}

// Our build's TinyXML reads no element nested deeper than one level past the conversion's limit,
// whatever follows, so its recursion stays bounded and the conversion still sees the text as too
// deep.
TEST(TinyXmlDepthLimit, ReadsOneLevelPastTheLimitAndStopsWithAnError) {
    struct Depth {
        std::string text;
        size_t depth;
        bool error;
    };
    const size_t limit = TIXML_MAX_ELEMENT_DEPTH;
    const std::vector<Depth> cases = {
        {repeated("<e>", limit) + repeated("</e>", limit), limit, false},
        {repeated("<e>", limit) + "<e/>" + repeated("</e>", limit), limit + 1, false},
        {repeated("<e>", limit + 1) + "x" + repeated("</e>", limit + 1), limit + 1, true},
        {repeated("<e>", 100000), limit + 1, true},
        {repeated("<e a='1'><!-- c -->", 100000), limit + 1, true},
    };
    for (const Depth& c : cases) {
        TiXmlDocument document;
        document.Parse(c.text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        EXPECT_EQ(test_support::tree_depth(document), c.depth) << c.text.substr(0, 40);
        EXPECT_EQ(document.Error(), c.error) << c.text.substr(0, 40);
    }
}

constexpr size_t kDeepestNesting = TIXML_MAX_ELEMENT_DEPTH;

// xml.parse on a platform thread, whose stack on Windows is the default megabyte: "table" with
// the document table left on the fixture's stack, or "error: " and the message.
class XmlOnThread : public XmlModule {
protected:
    std::string parse_on_thread(const std::string& text) {
        text_ = &text;
        platform::Thread* thread = platform::thread_create(&parse, this);
        if (thread == nullptr) {
            return "no thread";
        }
        // Generous: a loaded machine is slow, never this slow.
        const uint32_t waited = platform::thread_wait(thread, 120000);
        platform::thread_close(thread);
        return waited == platform::kWaitObject0 ? outcome_ : "still parsing";
    }

    // Follows index 1 from the document table down; the number of element tables on the way.
    size_t first_child_depth() {
        size_t depth = 0;
        lua_pushvalue(L(), -1);
        for (lua_rawgeti(L(), -1, 1); lua_istable(L(), -1); lua_rawgeti(L(), -1, 1)) {
            lua_remove(L(), -2);
            ++depth;
        }
        lua_pop(L(), 2);
        return depth;
    }

private:
    static uint32_t parse(void* argument) {
        auto* self = static_cast<XmlOnThread*>(argument);
        lua_State* L = self->L();
        lua_getglobal(L, "xml");
        lua_getfield(L, -1, "parse");
        lua_remove(L, -2);
        lua_pushlstring(L, self->text_->data(), self->text_->size());
        const int status = lua_pcall(L, 1, 1, 0);
        self->outcome_ = status == 0 ? "table" : "error: " + std::string(lua_tostring(L, -1));
        return 0;
    }

    const std::string* text_ = nullptr;
    std::string outcome_;
};

const std::string kTooDeep = "error: stack overflow (LuaXML_ParseNode : recursion too deep)";

// Texts that took the parser down, nested far deeper than the conversion could go, some of them
// hiding end tags in references and UTF-8 sequences where TinyXML does not see them.
TEST_F(XmlOnThread, RefusesDeepNestingWithoutTinyXmlRecursingIntoIt) {
    const std::vector<std::string> texts = {
        repeated("<e>", 5000) + repeated("</e>", 5000),
        repeated("<e>", 100000),
        repeated("<e>&#x</e>x;", 100000),
        "<?xml?>" + repeated("<e>\xc3</e>", 100000),
        repeated("<e a='1'><!-- c -->", 100000),
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(parse_on_thread(text), kTooDeep) << text.substr(0, 40);
        lua_settop(L(), 0);
    }
}

// A level full of what must not count: quoted "<", ">" and "/>", markup in comments and CDATA.
std::string tricky_nesting(size_t depth) {
    return "<?xml version=\"1.0\"?><!DOCTYPE e>" + repeated("<e a='<e>' b=\"/>\" c='>'>", depth - 1) +
           "<e d='</e>'/>" + repeated("<!-- <e> --><![CDATA[ <e> ]]></e>", depth - 1);
}

// Whole at the limit, the document is converted on a thread's stack; one level more is refused
// however the levels are written, an empty element counting as one.
TEST_F(XmlOnThread, ConvertsTheDeepestDocumentAndRefusesOneLevelMore) {
    struct Limit {
        std::string text;
        const char* outcome;
        size_t depth;
    };
    const std::vector<Limit> limits = {
        {tricky_nesting(kDeepestNesting), "table", kDeepestNesting},
        {repeated("<e>", kDeepestNesting - 1) + "<e/>" + repeated("</e>", kDeepestNesting - 1), "table",
         kDeepestNesting},
        {repeated("<e>", kDeepestNesting), "table", kDeepestNesting},
        {tricky_nesting(kDeepestNesting + 1), nullptr, 0},
        {repeated("<e>", kDeepestNesting) + "<e/>" + repeated("</e>", kDeepestNesting), nullptr, 0},
        {repeated("<e>", kDeepestNesting + 1), nullptr, 0},
    };
    for (const Limit& limit : limits) {
        const std::string outcome = parse_on_thread(limit.text);
        if (limit.outcome == nullptr) {
            EXPECT_EQ(outcome, kTooDeep) << limit.text.substr(0, 80);
        } else {
            ASSERT_EQ(outcome, limit.outcome) << limit.text.substr(0, 80);
            EXPECT_EQ(first_child_depth(), limit.depth) << limit.text.substr(0, 80);
        }
        lua_settop(L(), 0);
    }
}

}  // namespace
