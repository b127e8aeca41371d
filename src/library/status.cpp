/*
 * Translates the kind of a failure into the status code that the library's C interface reports.
 */
#include "library/status.h"

#include <kavlo.h>

int StatusOf(FailureKind kind) {
    // The switch has no default, so a compiler that warns of unhandled enumerators points here
    // when a kind is added without its status.
    switch (kind) {
        case FailureKind::Argument: return KAVLO_EINVAL;
        case FailureKind::State: return KAVLO_ESTATE;
        case FailureKind::Memory: return KAVLO_ENOMEM;
        case FailureKind::NoPicture: return KAVLO_ENOPICTURE;
        case FailureKind::Refused: return KAVLO_EREFUSED;
        case FailureKind::Truncated: return KAVLO_ETRUNCATED;
        case FailureKind::Read: return KAVLO_EREAD;
        case FailureKind::Write: return KAVLO_EWRITE;
        case FailureKind::Library: return KAVLO_ELIBRARY;
        case FailureKind::Image: return KAVLO_EIMAGE;
    }
    return KAVLO_ELIBRARY;  // not reached: every kind is named above
}
