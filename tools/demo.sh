#!/bin/sh
# The demo: shows TAVO's banner and help text as a new user first meets them.
set -e
build=${1:-build}
"$build/tavo" || true
