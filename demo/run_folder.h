// The folder the demo runs in. The library's session keeps its cache in "../Download/" relative
// to the working directory, as a game installed in <root>/game would have it.
#ifndef CORVANE_DEMO_RUN_FOLDER_H
#define CORVANE_DEMO_RUN_FOLDER_H

#include <filesystem>

// Creates <root>/game and <root>/Download and makes <root>/game the working directory.
// Returns the working directory; throws std::filesystem::filesystem_error on failure.
std::filesystem::path enter_run_folder(const std::filesystem::path& root);

#endif
