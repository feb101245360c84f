#!/bin/bash
# Two nodes validating and one signing up at once keep the queue whole.
exec python3 "$(dirname "$0")/two_nodes.py"
