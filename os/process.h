// The process: exit, priority, program path, single instance, message box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Flushes the C streams and ends the process at once with `code`: no static
// destructors or exit handlers run (the engine's own shutdown has run).
[[noreturn]] void OsProcess_Exit(int code);

// Best effort, silent on failure. Raise lowers the nice value a little (only
// allowed with the right to do so); Restore puts back the value Raise found.
void OsProcess_RaisePriority();
void OsProcess_RestorePriority();

// The processors this process may run on (its affinity, so a run pinned to
// one core gets 1); at least 1.
uint32_t OsProcess_UsableCores();
// Has `handler` run in the child of every later fork (where only the forking
// thread goes on): state that belongs to the parent's other threads is then
// dropped there. Handlers run in the order given.
void OsProcess_AtForkChild(void (*handler)());

// Remembers argv[0] so that the program path is the path as it was started
// (made absolute against the current directory, links not resolved); call
// first in main. Null forgets it again (the path falls back to
// /proc/self/exe).
void OsProcess_SetArgv0(const char* argv0);
// The program file's path in the engine's form: the Linux path with every '/'
// turned into '\\', so that the engine's own rules (folder = text before the
// last backslash) apply; the file layer turns backslashes back into slashes.
// Returns its length, 0 with an empty text when it fails or does not fit
// (`size` counts the NUL).
size_t OsProcess_ModulePath(char* buffer, size_t size);

// The program path that OsProcess_SetArgv0 works out, slash-separated: an
// argv0 with a slash is made absolute against `cwd`; one without is searched
// in `searchPath` (PATH form; empty or relative entries count from `cwd`).
// "." and ".." components and doubled slashes are removed lexically, links are
// kept. Empty when argv0 or cwd is unusable or the result is not an existing
// file.
std::string OsProcess_ProgramPathFor(const char* argv0, const char* cwd, const char* searchPath);
// The lexical part alone: `path` joined to `base` unless absolute, then
// normalised as above (no file system access).
std::string OsProcess_AbsolutePath(const char* path, const char* base);

// Takes the single-instance lock named after the window title for the life of
// the process; false when another process holds it. The lock is a `flock` on
// "<title>.lock" in $XDG_RUNTIME_DIR when set, else in $TMPDIR (or /tmp), the
// title reduced to [A-Za-z0-9._-]
// (" qorvane  (KX)" gives "qorvane-KX.lock"). When the lock file cannot be
// opened at all the program may run (true), with a line on standard error.
bool OsProcess_AcquireSingleInstance(const char* title);
// The lock file's path for a title (for tests).
std::string OsProcess_SingleInstancePath(const char* title);

// Fills `size` bytes from the operating system's random source (getrandom,
// falling back to /dev/urandom); false when neither gives them all.
bool OsProcess_RandomBytes(void* out, size_t size);

// Shows a warning box (SDL) with the default caption "Error", or writes the
// text to standard error when no display can be used or the box fails. The
// wait for the player's OK is a marked wait (OsMainWait_Begin): no hang.
void OsProcess_MessageBox(const char* text);
// The box itself: SDL's simple message box by default; true when it was
// shown (and closed by the player).
extern bool (*OsProcess_ShowBox)(const char* text);

// The name of the user the process runs as (the password database's, else
// $USER, else $LOGNAME); empty when none is known.
std::string OsProcess_UserName();
