#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    try {
        return server::server_main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "corvane-server: " << error.what() << "\n";
        return 1;
    }
}
