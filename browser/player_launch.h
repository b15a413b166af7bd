// Starting the player as a separate process, and collecting finished ones.
//
// Pure process code without X: the player's argument list, the check that a
// name may be probed at all, fork and execlp, and reaping. actions.cpp calls
// these from Play and from a double-click.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "browser/browser_options.h"

// The player's argument list: the program name, "-display" and the name when
// one was given, "-dither" and the word, "-loop" when on, "-nopace" when
// pacing is off, the file name. A
// name beginning with "-" is passed as "./" followed by it, so the player
// takes it as a file.
std::vector<std::string> player_arguments(const BrowserSettings& s, const std::string& name);

// True when `name` may be handed to the probe: a regular file (stat follows
// links). FIFOs, devices and sockets are only ever stat'ed, so a FIFO without
// a writer cannot hang the browser.
bool probe_allowed(const char* name);

// The file to run for the player program `player`: a name without "/" is
// looked for beside reelbox's own executable first (the directory of
// /proc/self/exe: an unpacked or uninstalled suite finds its own player),
// and is returned as it is when no executable file of that name is there
// (execvp then searches PATH). A name with "/" is returned as it is.
std::string player_program(const std::string& player);

// fork + exec of player_program(args[0]) with the list (args[0] stays the
// argument zero). In the child a failed exec writes one line
// "<base>: couldn't start <program>: <reason>" to standard error and ends
// with _exit(127), touching nothing else. Returns the child's pid, or −1 when
// fork failed; `exec_error` (when given) gets the exec's errno, 0 when the
// player started (the parent waits for the exec, not for the player).
pid_t spawn_player(const std::vector<std::string>& args, const std::string& base_name,
                   int* exec_error = nullptr);

// Collects every finished child without waiting; returns how many. errno
// is left as it was.
int reap_players();
