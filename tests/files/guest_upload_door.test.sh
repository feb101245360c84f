#!/bin/bash
# A guest through the front door cannot write outside the upload area: see guest_upload_door.py.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/guest_upload_door.py"
