// The one tag of a package header text: <name attribute=value ...>.
#ifndef CORVANE_SCRIPT_PACKAGE_PACKAGE_TAG_H
#define CORVANE_SCRIPT_PACKAGE_PACKAGE_TAG_H

#include "text/kv_list.h"

// Points into the text that tag_parse cut; valid while that text is.
struct PackageTag {
    char* name;
    text::KVLIST attributes;  // at most text::kKvMaxPairs pairs
};

// Finds the first "<", the name after it up to a space or ">", and when a space ends the name,
// the attribute list up to the next ">", split into pairs (separator "=", delimiter " ").
// Writes zeros into text at the end of the name, the closing ">" and each separator. text must
// be zero-terminated. False, with the tag cleared, when no complete tag is found.
bool tag_parse(char* text, PackageTag* tag);

// The value of the first attribute of that name (letter case ignored), or null. A value that
// begins with a double quote is given without it, up to the next double quote, and is ended
// there in place; without a closing quote the result is null. Asking again for the same name
// gives the same result.
const char* tag_attribute(PackageTag* tag, const char* name);

// True when the attribute is there but tag_attribute cannot give it: a quote is left unclosed.
bool tag_attribute_unclosed(PackageTag* tag, const char* name);

#endif
