// The video services for an ECMA-48 terminal (ecma48_video.cpp) over the
// one thing each platform that uses them decides for itself.
#pragma once

// True when standard output is a terminal that takes control sequences: a file,
// a pipe or a dumb terminal receives the texts alone, so that it holds exactly
// the program's texts.
bool terminal_takes_control();
