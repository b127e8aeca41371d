// Libraries loaded when a writer first needs them rather than when the
// program starts, so that a conversion pays only for the libraries its own
// format uses.
#pragma once

// Opens the library of that soname. Throws Failure with the system loader's
// message when it cannot.
void* OpenSharedLibrary(const char* soname);

// The address of the library's function `name`. Throws Failure with the
// system loader's message when the library has none.
void* FindSharedFunction(void* library, const char* name);

// Sets `function` to the library's function `name`, as FindSharedFunction.
template <typename Function>
void FindFunction(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(FindSharedFunction(library, name));
}
