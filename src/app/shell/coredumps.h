#pragma once

// A core dump holds whatever the process held: the API key, the reader's
// books and discussions. The app asks for none, and for no other process
// of the same user to read its memory (on Linux). True when both were
// granted.
bool disableCoreDumps();
