// Sleeps for the seconds its argument gives, then ends with the exit code of its second argument.
#include <cstdlib>

#include "platform/thread.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    platform::sleep_ms(static_cast<uint32_t>(std::atoi(argv[1])) * 1000u);
    return std::atoi(argv[2]);
}
