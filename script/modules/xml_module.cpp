// TinyXML offers no allocator hook, so its nodes and texts come from the C++ heap rather than
// the session's allocation callbacks; the process's global operator new is deliberately left
// alone, as it belongs to the game.
#include "modules/xml_module.h"

#include <memory>
#include <string>

#include "lauxlib.h"
#include "tinyxml.h"

namespace {

constexpr const char* kTooDeep = "LuaXML_ParseNode : recursion too deep";
// Each level of nesting holds one table on the stack and asks for this much room on top of it.
constexpr int kRoomPerLevel = 5;
// The holder and the document table lie below the root element's table.
constexpr int kSlotsBelowRoot = 2;
// The deepest nesting that the interpreter's stack limit for a native function lets through.
constexpr size_t kDeepestNesting = LUAI_MAXCSTACK - kSlotsBelowRoot - kRoomPerLevel;
// TinyXML (patched by our build) reads no element deeper than that and one level more, so a text
// nested deeper meets the conversion's own error, and TinyXML's recursion stays bounded.
static_assert(TIXML_MAX_ELEMENT_DEPTH == kDeepestNesting, "TinyXML's depth limit is the conversion's");
// TinyXML steps over a whole UTF-8 sequence once it reads the text as UTF-8, even past the end of
// the text; this many more zero bytes after the terminator stop it on one.
constexpr size_t kZeroBytesBehind = 3;

// The parsed document is held by a userdata whose finaliser deletes it, so that a Lua error
// while the tables are built (memory, the recursion limit) cannot leak it.
constexpr const char* kDocumentHolderType = "xml document";

struct DocumentHolder {
    TiXmlDocument* document;
};

// A document of text with TinyXML's default settings; its parse result is not looked at, as a
// text that is not well-formed yields what was parsed before the error. Null only when memory
// ran out, with all that was parsed freed.
TiXmlDocument* parse_document(const char* text) noexcept {
    try {
        std::string padded(text);
        padded.append(kZeroBytesBehind, '\0');
        auto document = std::make_unique<TiXmlDocument>();
        document->Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        return document.release();
    } catch (...) {
        return nullptr;
    }
}

void release_document(DocumentHolder* holder) noexcept {
    delete holder->document;
    holder->document = nullptr;
}

int document_holder_gc(lua_State* L) {
    release_document(static_cast<DocumentHolder*>(lua_touserdata(L, 1)));
    return 0;
}

void set_attributes(lua_State* L, const TiXmlElement* element) {
    const TiXmlAttribute* attribute = element->FirstAttribute();
    if (attribute == nullptr) {
        return;
    }
    lua_newtable(L);
    for (; attribute != nullptr; attribute = attribute->Next()) {
        lua_pushstring(L, attribute->Value());
        lua_setfield(L, -2, attribute->Name());
    }
    lua_setfield(L, -2, "attr");
}

// Fills the table on top of the stack from node. Each level of nesting holds one more table on
// the stack, so the interpreter's stack limit bounds the depth.
void LuaXML_ParseNode(lua_State* L, const TiXmlNode* node) {
    if (node == nullptr) {
        return;
    }
    luaL_checkstack(L, kRoomPerLevel, kTooDeep);
    if (const TiXmlElement* element = node->ToElement()) {
        lua_pushstring(L, element->Value());
        lua_setfield(L, -2, "name");
        set_attributes(L, element);
    }
    if (node->NoChildren()) {
        return;
    }
    int count = 0;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        switch (child->Type()) {
            case TiXmlNode::TINYXML_ELEMENT:
                lua_newtable(L);
                LuaXML_ParseNode(L, child);
                break;
            case TiXmlNode::TINYXML_TEXT:
                lua_pushstring(L, child->Value());
                break;
            default:
                continue;
        }
        lua_rawseti(L, -2, ++count);
    }
    lua_pushnumber(L, count);
    lua_setfield(L, -2, "n");
}

// The holder takes the text's place at index 1, so the stack holds just it and the document
// table below the element tables: the depth the scripts were written against.
int xml_parse(lua_State* L) {
    lua_settop(L, 1);
    const char* text = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    auto* holder = static_cast<DocumentHolder*>(lua_newuserdata(L, sizeof(DocumentHolder)));
    holder->document = nullptr;
    luaL_getmetatable(L, kDocumentHolderType);
    lua_setmetatable(L, -2);
    holder->document = parse_document(text);
    if (holder->document == nullptr) {
        return luaL_error(L, "not enough memory");
    }
    lua_replace(L, 1);
    lua_newtable(L);
    LuaXML_ParseNode(L, holder->document);
    release_document(holder);
    return 1;
}

const luaL_Reg kXmlFunctions[] = {
    {"parse", xml_parse},
    {nullptr, nullptr},
};

}  // namespace

int open_xml_module(lua_State* L) {
    luaL_newmetatable(L, kDocumentHolderType);
    lua_pushcfunction(L, document_holder_gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_register(L, "xml", kXmlFunctions);
    lua_pop(L, 1);
    return 0;
}
