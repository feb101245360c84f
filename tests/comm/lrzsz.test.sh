#!/bin/sh
# sz and rz on the line, a file both ways (see lrzsz.py).
exec python3 "$(dirname "$0")/lrzsz.py"
