// Front-end pipe mode. A front end starts the program with -#, reads the
// format table from standard output, then writes requests to standard input
// until it closes it. A request is a line, then directly a picture:
//
//   character 0          type letter: x b g p s t, folded to lower case
//   character 1          sub-letter: for t the compression (p PackBits,
//                        n none, anything else LZW); ignored otherwise
//   2 up to the newline  the output file name, used unchanged; a name with
//                        a control byte (below 0x20, or 0x7F) is refused,
//                        and so is a CR before the newline (CR LF line ends)
//   then                 the 10-byte picture header and height x bytesPerLine
//                        bytes of stored rows; the next line follows directly
//
// A line holds at most 511 bytes with its newline. Standard output carries
// the table and nothing else; sizes, progress and failures go to standard
// error, one line per failed request, naming its output file.
#pragma once

#include <cstdio>

#include "commands/messages.h"
#include "formats/encoding.h"
#include "io/output.h"
#include "picture/picture.h"

// What every request of a run is converted with; the request itself gives
// the format and the output.
struct PipeSettings {
    MessageChoice messages;
    WriteChoice write;  // its row unused: each request chooses its own
    OutputCare care;    // sync: each file made durable before its rename, its folder after
};

// Writes the format table to file descriptor 1 with a single write, past the
// stdio stream. Returns false, with errno set, when it was not written whole.
bool WritePipeFormatTable();

// Serves the requests on `in` until its end. A failed request has its
// picture's rows read and dropped, so the next one is found; only a picture
// whose length cannot be known (no header, a negative height or bytesPerLine)
// or an unreadable input ends the run early. Returns ExitFailure when any
// request failed.
ExitStatus RunPipeMode(FILE* in, const PipeSettings& settings);

// A test seam, set only by tests and fuzz targets and never by kavlo
// itself: when not null, called on each request's picture header as soon as
// it is read. The fuzz target of pipe mode bounds the heights with it, so
// that a few bytes cannot claim a gigabyte of rows.
extern void (*TestHookReviewRequestHeader)(PictureHeader& header);
