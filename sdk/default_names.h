// The file names a session uses in its cache directory until its target file or its server names
// others.
#ifndef CORVANE_SDK_DEFAULT_NAMES_H
#define CORVANE_SDK_DEFAULT_NAMES_H

inline constexpr char kDefaultScriptFilename[] = "orvel.sdb";
inline constexpr char kDefaultTargetFilename[] = "orvel.tdb";

#endif
