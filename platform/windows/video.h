// What the Windows build's video.cpp gives its main.cpp beyond the video
// services.
#pragma once

// The C runtime opens the standard streams in text mode, which would turn each
// "\n" into "\r\n" in a file or a pipe. wmain puts standard output and the
// error stream in binary mode first, so the texts reach every kind of output
// byte for byte; the console moves to the start of the next line on "\n" alone.
void put_standard_streams_in_binary_mode();
