// The commands of the command line, one row each: what chooses it, what it
// goes with, its usage line, how it takes the names and how it runs. The
// option scanner checks the options against the rows, --help prints their
// usage lines and RealMain runs the row the options chose. A new command is
// a row here and its file in commands/.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "commands/messages.h"

struct Options;

// The options that choose a command, and those that go with one command
// only; the scanner notes which were given. Every other option goes with
// every command, even where it changes nothing.
enum Given : unsigned {
    GivenType = 1u << 0,       // a type letter: -x, -T C, ...
    GivenPipe = 1u << 1,       // -#
    GivenBatch = 1u << 2,      // --batch, --dir
    GivenInfo = 1u << 3,       // --info
    GivenShow = 1u << 4,       // --show
    GivenToPicture = 1u << 5,  // --to-picture
    GivenWidth = 1u << 6,      // --width
    GivenNearest = 1u << 7,    // --nearest
    GivenJobs = 1u << 8,       // --jobs, --update
    GivenThumbnail = 1u << 9,  // --thumbnail
    GivenWithin = 1u << 10,    // --within
};

// Every command but the one that chooses it, in a refusal.
inline constexpr unsigned AnyOtherCommand = ~0u;

// How a command takes the names after the options.
enum class Names : uint8_t {
    Ignored,     // none are read: pipe mode's requests come on standard input
    AtMostOne,   // the input
    AtMostTwo,   // the input and the output
    Any,         // inputs, as many as are given
    AtLeastOne,  // inputs, one or more
};

// A command that a command refuses to go with, and the message that says so.
struct Refusal {
    unsigned commands = 0;  // the Given bits that choose them, or AnyOtherCommand
    const char* text = nullptr;
};

struct Command {
    const char* name = nullptr;
    const char* usage = nullptr;  // its usage line as --help prints it, after "kavlo "
    unsigned chosenBy = 0;        // the Given bit of the option that chooses it
    // The commands it goes with, by their Given bits: a batch converts with a
    // type letter or makes screen pictures (--to-picture).
    unsigned takes = 0;
    // Two commands given together that neither takes are refused by the
    // message of the first refusal either of them has for the other.
    Refusal refusals[2] = {};
    unsigned options = 0;                // the Given bits of the options that go with it alone
    const char* optionsAlone = nullptr;  // the message when they are given without it
    unsigned needs = 0;                  // chosen, it needs one of these Given bits, or else
    std::string (*lacking)() = nullptr;  // the message that says what it lacks
    Names names = Names::Ignored;
    const char* namesText = nullptr;  // the message when the number of names is wrong
    // Checks what the command needs beyond the options and runs it; the
    // exit status. `outputClosed`: standard output was closed at start.
    ExitStatus (*run)(const Options& options, bool outputClosed) = nullptr;
};

// The commands in the order --help lists them. The first is the one that
// runs when no option chooses another: one conversion, its type letter
// optional.
std::span<const Command> Commands();

// The message of the first fault of the options given, `given` being their
// Given bits, the names aside; an empty string when there is none. The
// commands are looked at in an order of their own, so that a command line
// wrong in several ways always gets the same message: those that go with no
// other command first, being alone the most basic of their needs; then those
// that take no other; then those that do, so that a command another takes
// (to-picture, in a batch) speaks about what it refuses before the one that
// takes it. A command not chosen only has its options checked: given
// without it, they are its fault; a command chosen has its refusals checked,
// then what it needs.
std::string FindCommandFault(unsigned given);

// The command the Given bits choose, once FindCommandFault has found no
// fault: the one chosen that takes every other chosen, or the first row when
// none is.
const Command& ChosenCommand(unsigned given);
