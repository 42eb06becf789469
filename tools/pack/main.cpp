#include <iostream>

#include "pack_cli/pack_cli.h"

int main(int argc, char** argv) {
    try {
        return pack::pack_main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "corvane-pack: " << error.what() << "\n";
        return 1;
    }
}
