// TinyXML's own word on how deep a text nests: the element depth of the tree it built, walked
// without recursion so that the deepest trees do not take the walker's stack.
#ifndef CORVANE_TESTS_SUPPORT_TINYXML_TREE_DEPTH_H
#define CORVANE_TESTS_SUPPORT_TINYXML_TREE_DEPTH_H

#include <algorithm>
#include <cstddef>

#include "tinyxml.h"

namespace test_support {

inline size_t tree_depth(const TiXmlDocument& document) {
    size_t deepest = 0;
    size_t open = 0;
    const TiXmlNode* node = document.FirstChild();
    while (node != nullptr) {
        if (node->ToElement() != nullptr) {
            deepest = std::max(deepest, open + 1);
            if (node->FirstChild() != nullptr) {
                ++open;
                node = node->FirstChild();
                continue;
            }
        }
        while (node->NextSibling() == nullptr) {
            node = node->Parent();
            if (node == &document) {
                return deepest;
            }
            --open;
        }
        node = node->NextSibling();
    }
    return deepest;
}

}  // namespace test_support

#endif
