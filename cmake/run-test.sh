#!/bin/sh
# Runs one test executable in a private temporary world and removes it after.
root=$(mktemp -d "${TMPDIR:-/tmp}/brevant-test.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/data" "$root/config" "$root/tmp" "$root/work"
HOME="$root/home"
XDG_DATA_HOME="$root/data"
XDG_CONFIG_HOME="$root/config"
XDG_RUNTIME_DIR="$root/tmp"
TMPDIR="$root/tmp"
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR TMPDIR
chmod 700 "$root/tmp"
cd "$root/work" || exit 1
"$@"
rc=$?
cd / && rm -rf "$root"
exit $rc
