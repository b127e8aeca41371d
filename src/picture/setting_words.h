// How a surface names, in its messages, the settings of reading a picture and
// of making one: the command line names its options (-m, --nearest), the
// library the arguments and fields of its calls. The picture and the formats
// say which setting a message is about and take its words from here; they
// name no setting themselves.
#pragma once

struct SettingWords {
    // The setting that gives to-picture its colour mode, before the value it
    // gave: "-m" in "-m 5 is not a colour mode: ...".
    const char* mode;
    // Where a headerless dump's colour mode came from, in brackets after it:
    // "-m" in "colour mode 5 (from -m) is not 0, 2 or 8".
    const char* dumpMode;
    // The hints that end a refusal of an image's colours, each the whole
    // hint: the setting that moves colours outside the palette; the mode of
    // 4 colours that holds the image as it is; that mode with colours moved;
    // colours moved, which takes 4 colours by itself for columns that do not
    // pair.
    const char* nearestMoves;     // "--nearest moves such colours to the nearest"
    const char* modeFour;         // "-m 0 makes it in 4 colours"
    const char* modeFourNearest;  // "-m 0 --nearest makes it in 4 colours"
    const char* nearestFour;      // "--nearest makes it in 4 colours"
    // Added to nearestMoves when a forced mode refuses colours that the
    // mode the image chooses by itself holds, before its count of colours
    // and " colours": ", or without -m the picture takes ".
    const char* ownMode;
    // What reads images into screen pictures, with its verb, before the
    // formats it reads: "--to-picture reads" in "is a PDF file;
    // --to-picture reads PNG, ...".
    const char* readsImages;
};
