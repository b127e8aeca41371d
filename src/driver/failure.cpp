/*
 * Builds failure text from an errno value the caller passes in.
 */
#include "failure.h"

#include <cstring>

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}
