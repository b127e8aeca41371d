/*
 * Words failures for the one line each gets and sorts them by kind. FailureText and FailureKindOf
 * both rethrow the exception being handled and let the first matching catch clause decide.
 */
#include "picture/failure.h"

#include <cstdio>
#include <cstring>
#include <new>

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string ShownLine(const std::string& line) {
    std::string shown;
    for (char c : line) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20;
        // unsigned, it passes unescaped.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        char escape[5];  // "\xHH" and its NUL: a byte is at most two hex digits
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
    }
    return shown;
}

std::string FailureText() {
    try {
        // With no exception being handled, this rethrow would call std::terminate.
        throw;
    } catch (const Failure& failure) {
        return failure.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    }
}

FailureKind FailureKindOf() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure.kind;
    } catch (const std::bad_alloc&) {
        return FailureKind::Memory;
    } catch (const std::length_error&) {
        return FailureKind::Memory;
    } catch (...) {
        return FailureKind::Library;
    }
}
