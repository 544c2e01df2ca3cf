// What the door's chain() and exit_program() tell the service manager on their way.
#pragma once

namespace zorvik::platform {

// Before a chain: reloading when program is the restart program. True when told.
bool tell_chaining(const char* program);
// The chain told of failed: the station goes on where it stood.
void tell_chain_failed();
void tell_exiting(int status);

}  // namespace zorvik::platform
