#!/bin/sh
# Runs one test executable in a private temporary world and removes it after.
#
# The world goes to memory (/dev/shm) when that has room: the stores' commits then wait for no
# disk, which kept a test's processes idle for up to a third of its time on a virtual disk. A
# small /dev/shm (a container's 64 MB) is no place for a test's stores: there, TMPDIR or /tmp.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ] \
    && [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -ge 4194304 ] 2>/dev/null; then
    base=/dev/shm
fi
root=$(mktemp -d "$base/brevant-test.XXXXXX") || exit 1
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
