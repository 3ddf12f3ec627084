// The platform's file services. Names are UTF-8 text on every platform: on
// Windows they reach the system as UTF-16, so that a name in any script opens
// the file it names, and elsewhere they pass through as the bytes they are.
// Two steps must survive a power cut: the backup is written to a new file that
// replaces the old backup in one step, and the patched league is on stable
// storage before success is claimed. Each platform has one source file that
// provides these services.
#pragma once

#include <cstdio>

// Opens the file name in mode ("rb" or "r+b") as std::fopen does. Returns
// nullptr, with errno set, on failure.
std::FILE* open_file(const char* name, const char* mode);

// Removes the file name. Returns false, with errno set, on failure.
bool remove_file(const char* name);

// Creates the file name for writing in binary mode and returns its stream. The
// file must not exist yet: an existing file, or a link of any kind at name, is
// never opened, and the call fails with errno EEXIST. The new file gets the
// permission bits that a plain "wb" open gives a new file. Returns nullptr,
// with errno set, on any failure.
std::FILE* create_new_file(const char* name);

// Hands everything stream holds to its file and waits until the file's data
// is on stable storage. Returns false when either step fails.
bool sync_file(std::FILE* stream);

// Puts the closed file from in the place of whatever has the name to, in one
// step: a file, or a link, which is replaced as a name and never followed.
// Returns false, with both names as they were, when that cannot be done.
bool replace_file(const char* from, const char* to);

// Waits until the folder that holds path has its entries, the name that
// replace_file gave included, on stable storage. Returns false on failure.
bool sync_folder_of(const char* path);
