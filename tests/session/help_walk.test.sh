#!/bin/bash
# Walks every topic of the sample's help tree through the real program and
# types every command the topics name: a topic that is missing, or that
# names a command this build does not have, fails the test.
exec python3 "$(dirname "$0")/help_walk.py"
