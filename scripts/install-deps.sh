#!/bin/sh
# Installs every Debian package that the build, the client and the tests need.
# Does nothing when all of them are present already.
set -eu

PACKAGES="
cmake
g++
make
pkg-config
qtbase5-dev
qtbase5-dev-tools
libqt5sql5-sqlite
libqt5webkit5-dev
libqt5svg5-dev
qttools5-dev-tools
libssl-dev
libmimetic-dev
libhunspell-dev
hunspell-en-us
libquazip1-qt5-dev
libsqlcipher-dev
sqlcipher
xvfb
xauth
python3
openssl
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "install-deps: installing$missing"
$SUDO apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
