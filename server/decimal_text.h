// A double as the shortest text that reads back as the same value ("1.5", not "1.500000").
#ifndef CORVANE_SERVER_DECIMAL_TEXT_H
#define CORVANE_SERVER_DECIMAL_TEXT_H

#include <string>

namespace server {

std::string decimal_text(double value);

}  // namespace server

#endif
