// Writes the development client script as a debug package for builds without the package tool:
// compiled by this build's compiler and packed with the package code and the development key.
// usage: corvane_test_dev_package <dev_client.lua> <out.sdb>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/test_packages.h"
#include "support/lua_chunks.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: corvane_test_dev_package <dev_client.lua> <out.sdb>\n";
        return 2;
    }
    try {
        std::ifstream source_file(argv[1], std::ios::binary);
        if (!source_file) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string source{std::istreambuf_iterator<char>(source_file), std::istreambuf_iterator<char>()};
        const std::vector<uint8_t> package = test_packages::standard_package(
            {.id = 1, .timestamp = 1000000000, .is_debug = 1}, test_support::compile_lua(source, "=dev_client"));
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "corvane_test_dev_package: " << error.what() << "\n";
        return 1;
    }
}
