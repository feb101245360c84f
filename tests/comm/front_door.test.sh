#!/bin/sh
# kobble on a socket handed over by a front door (see front_door.py).
exec python3 "$(dirname "$0")/front_door.py"
