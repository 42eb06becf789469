// Loading a shared library at run time, as a game loads the client.
#ifndef CORVANE_PLATFORM_LIBRARY_H
#define CORVANE_PLATFORM_LIBRARY_H

#include <string>

namespace platform {

struct Library;

// Null when the library cannot be loaded; error receives the system's reason. The path is UTF-8
// (on Windows one that is not valid UTF-8 is read in the process's code page).
Library* library_open(const char* path, std::string* error);
void* library_symbol(Library* library, const char* name);
void library_close(Library* library);
// Whether the library at path is loaded in this process, by anyone; asking takes no reference.
bool library_loaded(const char* path);

}  // namespace platform

#endif
