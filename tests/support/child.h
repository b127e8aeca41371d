// Programs run as children joined by pipes: the built kavlo as a user or a
// front end meets it, and the independent tools that read its files.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RunOptions {
    std::optional<Bytes> input = {};         // fed through a pipe on standard input
    std::optional<std::string> inFile = {};  // opened as standard input instead
    std::optional<std::string> outFile = {}; // standard output goes to this file instead of a pipe
    bool appendOut = false;              // outFile is opened for appending, not emptied
    bool terminalIn = false;             // standard input is a pseudo-terminal
    bool terminalOut = false;            // standard output is a pseudo-terminal
    bool terminalErr = false;            // standard error is a pseudo-terminal, read into `err`
    bool closedOut = false;              // standard output is a pipe whose reader has gone
    std::optional<std::string> cwd = {};     // working directory of the child
    std::vector<std::string> environment = {};  // "NAME=value" set, or "NAME" removed, in the child's
    std::optional<rlim_t> fileSizeLimit = {};   // RLIMIT_FSIZE, in bytes
    std::optional<rlim_t> memoryLimit = {};     // RLIMIT_AS, in bytes
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// A running child. Its standard input stays open for Send until Finish or
// CloseInput; its outputs are collected as they come, while Pump runs.
class Child {
public:
    // Starts argv[0] (searched on PATH when it has no slash) with `options`;
    // options.input, if any, is queued for Send.
    Child(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~Child();  // a child still running is killed
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Moves bytes through the pipes until `done` holds; false when it does
    // not within `patience`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience);
    // Writes all of `bytes` to the child's standard input; false when the
    // child stops reading first.
    bool Send(const Bytes& bytes, std::chrono::milliseconds patience);
    void CloseInput();
    void Signal(int signal) const;
    // Whether the child has a descriptor open on `path`.
    bool HoldsOpen(const std::string& path) const;
    // Ends the input, reads both outputs to their end and waits for the
    // child; a child that does not end within `patience` is killed.
    RunResult Finish(std::chrono::milliseconds patience);

    pid_t pid() const { return pid_; }
    int terminal() const { return terminal_; }  // the controller side, when one was asked for
    std::string out, err;

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromOut_ = -1, fromErr_ = -1, terminal_ = -1;
    Bytes pending_;
    size_t sent_ = 0;
};

// Runs a program to its end with `options.input` (or nothing) on standard input.
RunResult RunTool(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs the kavlo binary with `args` (not including the program name).
RunResult RunKavlo(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs a shell command line with `input` on its standard input.
RunResult RunShell(const std::string& command, const Bytes& input = {}, const RunOptions& options = {});
