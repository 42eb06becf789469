// Name/value pairs split in place out of replies, answers, package headers and target lines.
#ifndef CORVANE_TEXT_KV_LIST_H
#define CORVANE_TEXT_KV_LIST_H

#include <cstdint>

namespace text {

inline constexpr int kKvMaxPairs = 16;

// Owns no text: the pointers point into the text that was split, which must outlive the list.
struct KVLIST {
    struct Pair {
        char* name;
        char* value;
    };
    int32_t count;
    Pair pairs[kKvMaxPairs];
};

// Cuts text in place: every separator that ends a name and every delimiter that ends a value
// becomes a zero. Nothing is trimmed; a name without a separator ends the splitting, and so does
// the 16th pair. Returns the number of pairs.
int kv_split(KVLIST* list, char separator, char delimiter, char* text);
// Whether the two texts are equal when ASCII letter case is ignored.
bool equals_ignoring_case(const char* a, const char* b);
// The value of the first pair whose name equals name, ASCII letter case ignored; null when none.
const char* kv_find(const KVLIST* list, const char* name);

}  // namespace text

#endif
