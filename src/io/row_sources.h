// The ways a picture's stored rows reach a writer. The writer reads them from
// StoredRows::stream with ReadStoredRow, whichever way they come:
//
//   - in order from the input itself, through the input's own buffer: the
//     stream is the input, and nothing else is needed;
//   - HeldRows (formats/held_rows.h): read whole into memory first, for a
//     writer that seeks among the rows when the input cannot be
//     repositioned, and for a headerless dump from a pipe;
//   - RowsAhead: in pipe mode, read in blocks from the unbuffered stream of
//     requests, yet never past the picture's last byte.
//
// A source must outlive the reading of its rows. Its stream survives moves
// of the source.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "formats/held_rows.h"
#include "io/request_input.h"

// Rows taken from a stream of requests in blocks of a buffer.
struct RowsAhead {
    struct Reading {
        RequestInput* source;
        long remaining;  // bytes of the rows not yet taken from `source`
        long taken = 0;  // bytes taken from `source`
    };
    std::unique_ptr<Reading> reading;  // the stream's own, kept in place by moves
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<FILE, FileCloser> stream;  // declared last: closes before the rest goes
};

// Opens a buffered stream over the next `size` bytes of `in` and returns it:
// they are read in blocks from the unbuffered input, and yet no byte of what
// follows them is taken. Bytes are read only as the stream's reader asks for
// them. Throws Failure, naming `label`, when the stream cannot be made.
FILE* OpenRowsAhead(RowsAhead& ahead, RequestInput& in, long size, const std::string& label);

// How many bytes the stream has taken from its input so far, whoever read
// them (a writer, or HoldRows); 0 before OpenRowsAhead.
long RowBytesTaken(const RowsAhead& ahead);
