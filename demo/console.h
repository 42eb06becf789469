// Whole lines to standard output from any thread: callbacks arrive on the library's worker while
// the game's thread prints too.
#ifndef CORVANE_DEMO_CONSOLE_H
#define CORVANE_DEMO_CONSOLE_H

#include <string>

void print_line(const std::string& line);

#endif
