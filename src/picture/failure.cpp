#include "picture/failure.h"

#include <cstring>
#include <new>

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string FailureText() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    }
}
