// The build's version, the top-level project's, given to the build as CORVANE_SERVER_VERSION.
#ifndef CORVANE_SERVER_SERVER_VERSION_H
#define CORVANE_SERVER_SERVER_VERSION_H

namespace server {

inline constexpr const char* kServerVersion = CORVANE_SERVER_VERSION;

}  // namespace server

#endif
