// The script's XML parser: a text into nested tables of elements, attributes and texts.
#ifndef CORVANE_SCRIPT_MODULES_XML_MODULE_H
#define CORVANE_SCRIPT_MODULES_XML_MODULE_H

#include "lua.h"

// Registers the global table "xml". Leaves the stack as it was; returns 0.
int open_xml_module(lua_State* L);

#endif
