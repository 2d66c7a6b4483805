/*
 * Derives the service's paths from the environment and the program's own location, and keeps the
 * API token in a file that is made once and read on later starts.
 */
#include "service/state_paths.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace VelmoraScheduler {

namespace fs = std::filesystem;

fs::path DefaultStateDir() {
    // A variable that is set but empty counts as unset, here and for HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return fs::path(state) / "velmora";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "state" / "velmora";
}

fs::path InstalledWebDir() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // Two levels up from the program: /opt/v/bin/prog gives /opt/v/share/velmora/web.
    return program.parent_path().parent_path() / "share" / "velmora" / "web";
}

std::string LoadOrCreateToken(const fs::path& file) {
    // O_EXCL makes creation the test: one process creates the file and writes the token, with mode
    // 0600 from the outset; others get EEXIST and read it.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        unsigned char bytes[24];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            close(fd);
            throw std::runtime_error("no random bytes for the API token");
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string token;
        // Two hex digits per byte, high half first: 0xa7 becomes "a7", and 24 bytes make 48
        // characters.
        for (unsigned char b : bytes) {
            token += kHex[b >> 4];
            token += kHex[b & 15];
        }
        std::string line = token + "\n";
        bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
        close(fd);
        if (!written) throw std::runtime_error("cannot write the API token to " + file.string());
        return token;
    }
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    std::ifstream in(file);
    std::string token;
    std::getline(in, token);
    if (token.empty()) throw std::runtime_error("the API token file " + file.string() + " is empty");
    return token;
}

}  // namespace VelmoraScheduler
