// Start and end of the host libraries, for the host's own units.
#pragma once

namespace host {

// Registers a function that HostTerm calls (in reverse order of
// registration) to release what a unit still holds. Registering the same
// function twice has no further effect.
void RegisterTermHook(void (*hook)());

}  // namespace host
