// The front door's login notice. A call that came through kobble-door
// carries, in the environment variable KOBBLE_DOOR_NOTICE, the number of an
// inherited pipe; one byte written there tells the door that the caller has
// logged in, so that its login time limit stops counting for this call.
#pragma once

// Writes the byte once and closes the pipe; does nothing for a call that
// did not come through the door. Never fails the call.
void door_notice_logged_in();
