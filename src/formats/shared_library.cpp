#include "formats/shared_library.h"

#include <dlfcn.h>

#include <string>

#include "picture/failure.h"

void* OpenSharedLibrary(const char* soname) {
    // Lazily: a library that binds its calls on first use (libstdc++, which
    // libtiff brings) does so as at any program's start, instead of binding
    // thousands of them now. libpng, libtiff and the rest bind at once by
    // their own flags, and the writers' functions are found by name here.
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) throw Failure(FailureKind::Library, std::string(dlerror()));
    return library;
}

void* FindSharedFunction(void* library, const char* name) {
    void* function = dlsym(library, name);
    if (!function) throw Failure(FailureKind::Library, std::string(dlerror()));
    return function;
}
