#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// Opens a pseudo-terminal and returns its controller; `follower` gets the
// other end for the child to use.
int OpenTerminal(int& follower) {
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
        throw std::runtime_error("no pseudo-terminal");
    follower = open(ptsname(controller), O_RDWR | O_NOCTTY);
    if (follower < 0) throw std::runtime_error("no pseudo-terminal follower");
    return controller;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& o,
              bool searchPath) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    int terminal = -1, follower = -1;
    if (o.terminalIn || o.terminalOut) terminal = OpenTerminal(follower);

    // Closed before the child starts, so that even its first write finds no
    // reader, however the two processes are scheduled.
    if (o.closedOut) close(outPipe[0]);
    pid_t pid = fork();
    if (pid == 0) {
        if (o.cwd && chdir(o.cwd->c_str()) != 0) _exit(126);
        int in = inPipe[0];
        if (o.inFile) in = open(o.inFile->c_str(), O_RDONLY);
        if (o.terminalIn) in = follower;
        int out = outPipe[1];
        if (o.outFile) out = open(o.outFile->c_str(), O_WRONLY | O_CREAT | (o.appendOut ? O_APPEND : O_TRUNC), 0644);
        if (o.terminalOut) out = follower;
        dup2(in, 0);
        dup2(out, 1);
        dup2(errPipe[1], 2);
        for (int fd = 3; fd < 256; fd++) close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (searchPath) execvp(program.c_str(), argv.data());
        else execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (follower >= 0) close(follower);

    RunResult result;
    const Bytes input = o.input.value_or(Bytes{});
    size_t written = 0;
    int inFd = inPipe[1], outFd = o.closedOut ? -1 : outPipe[0], errFd = errPipe[0];
    if (written == input.size()) {
        close(inFd);
        inFd = -1;
    }
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, nfds_t(n), 60000) <= 0) break;  // a hung child fails the test below
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += size_t(w);
                if (w < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r <= 0) {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            } else {
                (fds[i].fd == outFd ? result.out : result.err).append(buffer, size_t(r));
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (terminal >= 0) close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

RunResult RunKavlo(const std::vector<std::string>& args, const RunOptions& options) {
    return Run(KAVLO_BINARY, args, options, false);
}

RunResult RunTool(const std::vector<std::string>& argv) {
    return Run(argv[0], {argv.begin() + 1, argv.end()}, RunOptions{}, true);
}

RunResult RunShell(const std::string& command, const Bytes& input) {
    return Run("/bin/sh", {"-c", command}, RunOptions{.input = input}, false);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavlo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

Bytes MakePicture(int width, int height, int bytesPerLine, int mode, const Bytes& rows) {
    Bytes file = {0x4A, 0xFC};
    for (int v : {width, height, bytesPerLine}) {
        file.push_back(uint8_t(v >> 8));
        file.push_back(uint8_t(v));
    }
    file.push_back(uint8_t(mode));
    file.push_back(0);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

int StoredPixel(const uint8_t* row, int mode, int x) {
    auto bit = [](uint8_t byte, int n) { return (byte >> n) & 1; };
    switch (mode) {
        case 2: return bit(row[x / 8], 7 - x % 8);
        case 0: {
            uint8_t green = row[2 * (x / 8)], red = row[2 * (x / 8) + 1];
            return 2 * bit(green, 7 - x % 8) + bit(red, 7 - x % 8);
        }
        case 8: {
            int stored = x / 2;  // each stored pixel is shown two pixels wide
            uint8_t a = row[2 * (stored / 4)], b = row[2 * (stored / 4) + 1];
            int i = stored % 4;
            return bit(b, 7 - 2 * i) | bit(a, 7 - 2 * i) << 1 | bit(b, 6 - 2 * i) << 2;
        }
    }
    throw std::invalid_argument("mode");
}

uint32_t PaletteColour(int mode, int value) {
    static const uint32_t four[4] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
    if (mode == 2) return value ? 0xFFFFFF : 0x000000;
    if (mode == 0) return four[value];
    return (value & 1 ? 0xFF0000 : 0) | (value & 2 ? 0x00FF00 : 0) | (value & 4 ? 0x0000FF : 0);
}

std::optional<RgbImage> ParsePPM(const std::string& data) {
    RgbImage image;
    int maxval = 0, consumed = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &consumed) != 3 ||
        maxval != 255)
        return std::nullopt;
    size_t start = size_t(consumed) + 1;  // one white-space byte ends the header
    size_t count = size_t(image.width) * size_t(image.height);
    if (data.size() < start + 3 * count) return std::nullopt;
    for (size_t i = 0; i < count; i++) {
        auto c = [&](int k) { return uint32_t(uint8_t(data[start + 3 * i + size_t(k)])); };
        image.pixels.push_back(c(0) << 16 | c(1) << 8 | c(2));
    }
    return image;
}

int NeededBytes(int mode, int width) { return (mode == 2 ? 1 : 2) * ((width + 7) / 8); }

void ExpectStoredPixels(const std::optional<RgbImage>& image, int mode, int width, int height,
                        int bytesPerLine, const Bytes& rows) {
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t expected = PaletteColour(mode, StoredPixel(rows.data() + y * bytesPerLine, mode, x));
            ASSERT_EQ(image->pixels[size_t(y * width + x)], expected) << "pixel " << x << ", " << y;
        }
}
