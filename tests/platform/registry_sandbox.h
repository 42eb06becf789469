// Keeps tests away from the user's own registry values. On POSIX the registry's database file is
// moved into a fresh temporary directory for the fixture's life; the Windows build (under Wine,
// the prefix's registry) has no such switch, so names are made unique per run instead.
#ifndef CORVANE_TESTS_PLATFORM_REGISTRY_SANDBOX_H
#define CORVANE_TESTS_PLATFORM_REGISTRY_SANDBOX_H

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "platform/registry.h"

#if !CORVANE_TEST_WINDOWS_BUILD
// Sets (or, given no value, removes) an environment variable and restores it when destroyed.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        assign(value);
    }
    ~ScopedVariable() { assign(saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void assign(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};
#endif

class RegistrySandbox {
public:
    RegistrySandbox() : suffix_(random_suffix()), root_(make_root(suffix_)) {}
    ~RegistrySandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // A value name that no earlier run has used.
    std::string unique(const std::string& name) const { return name + "-" + suffix_; }

    // A directory of the sandbox's own, removed with it.
    const std::filesystem::path& root() const { return root_; }

private:
    static std::string random_suffix() {
        std::random_device random;
        return std::to_string(random()) + std::to_string(random());
    }
    static std::filesystem::path make_root(const std::string& suffix) {
        auto root = std::filesystem::temp_directory_path() / ("corvane-registry-" + suffix);
        std::filesystem::create_directory(root);
        return root;
    }

    std::string suffix_;
    std::filesystem::path root_;
#if !CORVANE_TEST_WINDOWS_BUILD
    ScopedVariable database_{platform::kRegistryPathVariable, (root_ / "registry.db").string()};
#endif
};

#endif
