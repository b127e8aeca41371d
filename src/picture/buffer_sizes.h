// The sizes of the program's fixed buffers, chosen in one place.
//
// Every buffer that is filled a step at a time says beside it the most one
// step stores and why the room it keeps covers that; how much more it holds
// only decides how often it is emptied, never what is written. A fuzz build
// (-DKAVLO_FUZZ=ON defines KAVLO_SMALL_BUFFERS) makes each such buffer a few
// dozen bytes larger than its largest step, through the same code, so that
// small inputs cross its end many times: a step that stores more than its
// buffer's comment says then runs past the end where the sanitizers see it.
#pragma once

#include <cstddef>

#ifdef KAVLO_SMALL_BUFFERS
inline constexpr bool SmallBuffers = true;
#else
inline constexpr bool SmallBuffers = false;
#endif

// `normal` bytes, or `small` in a fuzz build.
constexpr size_t BufferSize(size_t normal, size_t small) { return SmallBuffers ? small : normal; }
