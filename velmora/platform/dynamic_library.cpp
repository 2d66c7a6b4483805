#include "velmora/platform/dynamic_library.h"

#include <dlfcn.h>

#include <string>
#include <string_view>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// Symbols resolved at load time, so a broken library fails here and not in
// the middle of a recording; kept out of the global scope so that two
// encoder libraries cannot interpose on each other.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

bool EndsWith(std::string_view text, std::string_view suffix, bool ignoreCase) {
    if (text.size() < suffix.size()) return false;
    std::string_view tail = text.substr(text.size() - suffix.size());
    if (!ignoreCase) return tail == suffix;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool UsedAsGiven(std::string_view name) {
    return name.find('/') != std::string_view::npos || EndsWith(name, ".so", false);
}

std::string SharedObjectName(std::string_view name) {
    if (UsedAsGiven(name)) return std::string(name);
    // Windows names are case-insensitive: "X.DLL" is the same library.
    if (EndsWith(name, ".dll", true)) name.remove_suffix(4);
    std::string file = "lib";
    file += name;
    file += ".so";
    return file;
}

// The directory of the file holding this code (libvelmora, or the program
// it is linked into), with its slash; empty when the loader cannot say.
std::string OwnDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&LoadLibraryA), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* Open(const std::string& file) {
    void* handle = dlopen(file.c_str(), kOpenFlags);
    if (!handle && TraceListening()) {
        const char* why = dlerror();
        OutputDebugStringA((std::string("dlopen failed: ") + (why ? why : file.c_str())).c_str());
    }
    return handle;
}

}  // namespace

HMODULE LoadLibraryA(const char* name) {
    if (!name || !*name) return nullptr;
    const std::string file = SharedObjectName(name);
    void* handle = Open(file);
    // A bare name the usual search misses may have been installed beside us.
    if (!handle && file.find('/') == std::string::npos) {
        const std::string directory = OwnDirectory();
        if (!directory.empty()) handle = Open(directory + file);
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

}  // namespace VelmoraNative
