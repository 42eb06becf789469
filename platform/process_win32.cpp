// Child programs through CreateProcessW, with the output file as their inherited standard handles.
#include <windows.h>

#include <filesystem>

#include "platform/process.h"

namespace platform {

namespace {

std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One argument as the C runtime's command-line parser reads it back: quoted, with backslashes
// doubled only where they come before a quote.
void append_quoted(std::wstring& command_line, const std::wstring& argument) {
    command_line += L'"';
    size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') {
            command_line.append(backslashes * 2 + 1, L'\\');
        } else {
            command_line.append(backslashes, L'\\');
        }
        backslashes = 0;
        command_line += unit;
    }
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

}  // namespace

int run_process(const std::vector<std::string>& argv, const std::string& output_path, uint32_t timeout_ms) {
    if (argv.empty()) {
        return -1;
    }
    std::wstring command_line;
    for (const std::string& argument : argv) {
        if (!command_line.empty()) {
            command_line += L' ';
        }
        append_quoted(command_line, wide(argument));
    }

    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof(inheritable);
    inheritable.bInheritHandle = TRUE;
    HANDLE output = CreateFileW(wide(output_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return -1;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process = {};
    const std::wstring program = wide(argv[0]);
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD exit_code = 0;
    const DWORD waited = WaitForSingleObject(process.hProcess, timeout_ms);
    if (waited == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        return kProcessTimedOut;
    }
    const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(exit_code) : -1;
}

std::string program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A full buffer means the name may have been cut: try a larger one.
        if (length < path.size()) {
            path.resize(length);
            const std::u8string utf8 = std::filesystem::path(path).u8string();
            return std::string(utf8.begin(), utf8.end());
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace platform
