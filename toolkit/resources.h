// X resource readers shared by both programs. Each looks the resource up with
// XGetDefault on `ui.display` under the program word given ("vistrel" for the
// player, "reelbox" for the browser, whatever name the program runs under).
#pragma once

// The resource's value, or nullptr when it is not set. The text belongs to
// the X library and lives as long as the display connection.
const char* get_resource_string(const char* program_word, const char* name);

// Reads the value with "%ld"; true only when exactly one item converts. A
// resource that exists but does not convert prints
// "<program>: couldn't read integer value for <name> resource" to stderr and
// returns false, so the caller's default stays.
bool get_resource_integer(const char* program_word, const char* name, long* value);

// True when the resource exists; then *value is true exactly when the whole
// text is "on", "1", "true" or "yes" (case as written), false for any other.
bool get_resource_boolean(const char* program_word, const char* name, bool* value);
