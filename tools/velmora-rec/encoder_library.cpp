/*
 * Repeats the search for an encoder library and puts the outcome into words. Each name is tried by
 * the library search path, then in the engine's folder, and the first library that loads ends the
 * search. Only that one is then checked for its entry points.
 */
#include "encoder_library.h"

#include <dlfcn.h>

#include <velmora/host/platform_hooks.h>

namespace VelmoraRec {
namespace {

constexpr const char* kLibraries[] = {"liblame_enc.so", "libBladeEnc.so"};
constexpr const char* kEntryPoints[] = {"beInitStream", "beEncodeChunk", "beDeinitStream", "beCloseStream",
                                        "beVersion"};

// The folder of libvelmora.so, where the engine looks second.
std::string EngineDirectory() {
    // The address of a function in the engine leads back to the file it was loaded from:
    // /usr/lib/libvelmora.so gives /usr/lib.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&VelmoraNative::SetTraceSink), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

struct Library {
    void* handle = nullptr;
    std::string where;
    ~Library() {
        if (handle) dlclose(handle);
    }
};

}  // namespace

std::string EncoderLibraryProblem() {
    const std::string directory = EngineDirectory();
    std::string firstError;
    // Closes the library on every return. A failed attempt leaves the handle null, so there is
    // nothing to close.
    Library library;
    for (const char* name : kLibraries) {
        for (const std::string& file : {std::string(name), directory + "/" + name}) {
            library.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library.handle) {
                library.where = file;
                break;
            }
            // Only the first failure is kept for the message, which is the preferred library's on
            // the search path.
            if (firstError.empty())
                if (const char* why = dlerror()) firstError = why;
        }
        if (library.handle) break;
    }
    if (!library.handle)
        return "neither liblame_enc.so nor libBladeEnc.so could be loaded (" + firstError +
               "); looked in the library search path and in " + directory;
    std::string missing;
    for (const char* entry : kEntryPoints)
        if (!dlsym(library.handle, entry)) missing += (missing.empty() ? "" : ", ") + std::string(entry);
    if (!missing.empty()) return library.where + " lacks the entry points " + missing;
    return {};
}

}  // namespace VelmoraRec
