// How a test starts a program of this build: through EMULATOR (its words
// separated by spaces) when the tests are cross-built and run emulated, as
// the machine cannot start a foreign binary itself; directly otherwise.
#pragma once

#include <string>
#include <vector>

#ifndef EMULATOR
#define EMULATOR ""
#endif

// The argument vector that runs `program` with `args`; its first word is
// the file to execute.
inline std::vector<std::string> built_program_argv(const std::string& program,
                                                   const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv;
    const std::string emulator = EMULATOR;
    for (size_t at = 0; at < emulator.size();) {
        size_t end = emulator.find(' ', at);
        if (end == std::string::npos)
            end = emulator.size();
        if (end > at)
            argv.push_back(emulator.substr(at, end - at));
        at = end + 1;
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The same as words of a shell command, each in single quotes.
inline std::string built_program_command(const std::string& program)
{
    std::string command;
    for (const std::string& word : built_program_argv(program)) {
        command += command.empty() ? "'" : " '";
        for (char c : word)
            command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += '\'';
    }
    return command;
}

// Pointers into `words` for execv, ended by a null pointer.
inline std::vector<char*> exec_argv(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}
