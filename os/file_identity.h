// File identity and bounded whole-file reads, for caches that must notice a
// replaced or rewritten file.
//
// An identity is what the file system tells of one file: size, modification
// and change times in nanoseconds, device and file number. Two equal
// identities taken at different times mean the file was (with the caveat of
// the time step below) not changed in between; a file replaced by a rename
// gets a new file number and change time, one rewritten in place a new change
// time even when its old write time is put back.
//
// Paths here are native (UTF-8) paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OsFileIdentity {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    uint64_t device = 0;
    uint64_t fileNumber = 0;
    bool operator==(const OsFileIdentity&) const = default;
};

// The identity of the file a path names (links followed); false when it
// cannot be queried.
bool OsFile_Identity(const char* path, OsFileIdentity* identity);

// Opens the file once, refuses anything but a regular file (*refusal gets a
// reason), takes the identity from that open file and reads at most `limit`
// bytes of it into *bytes. False with a reason when it cannot be opened or
// read. A file longer than `limit` yields `limit` bytes: the caller compares
// the count with its own bound.
bool OsFile_ReadIdentified(const char* path, uint64_t limit, std::vector<uint8_t>* bytes, OsFileIdentity* identity,
                           std::string* refusal);

// The coarsest step in which the file system holding `path` advances file
// times, in nanoseconds: a change within one step of an earlier one may leave
// the times equal. One second where the file system is not known.
int64_t OsFile_TimeStepNs(const char* path);

// The wall-clock time in nanoseconds, as file times count it.
int64_t OsFile_NowNs();
