// Emscripten 3.1.6's libc++ (Debian 12's) lacks one C++20 function the
// library's readers use; every source of the browser build is compiled with
// this header first (-include), so the library's own sources stay as they
// are. It does what the standard's does: an array left uninitialised.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <memory>
#include <type_traits>

#ifndef __cpp_lib_smart_ptr_for_overwrite
namespace std {
template <typename T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t count) {
    return unique_ptr<T>(new remove_extent_t<T>[count]);
}
}  // namespace std
#endif
#endif
