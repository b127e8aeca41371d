// The library's status for each kind of failure (picture/failure.h).
#pragma once

#include "picture/failure.h"

// The KAVLO_E... status of a failure of `kind`.
int StatusOf(FailureKind kind);
