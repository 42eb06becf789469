// How deeply TinyXML would nest the elements of a text, found without TinyXML: its parser recurses
// once per level on the C stack, so a hostile text must be refused before it is handed over.
#ifndef CORVANE_SCRIPT_MODULES_XML_NESTING_H
#define CORVANE_SCRIPT_MODULES_XML_NESTING_H

#include <cstddef>

// The deepest element nesting of the tree that TinyXML 2.6.2, with its default settings and the
// encoding left for it to detect, builds from text (read up to its first zero byte); an empty
// element counts as a level of its own. The scan is linear and allocates nothing. It follows
// TinyXML's reading exactly for as long as TinyXML goes on parsing, so it never answers less
// than the tree's depth and answers exactly that for text that TinyXML parses without an error.
// Scanning stops once the depth passes limit, and then limit + 1 is returned.
size_t xml_nesting_depth(const char* text, size_t limit) noexcept;

#endif
