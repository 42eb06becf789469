// The viewability rule of a campaign that names none: the one default, which the store gives a
// new campaign, the catalog's help states and the demo counts its level by.
#ifndef CORVANE_SERVER_VIEWABILITY_RULE_H
#define CORVANE_SERVER_VIEWABILITY_RULE_H

#include <cstdint>

namespace server {

inline constexpr double kDefaultMinSize = 1.5;    // percent of the screen
inline constexpr int32_t kDefaultMinTime = 1000;  // milliseconds

}  // namespace server

#endif
