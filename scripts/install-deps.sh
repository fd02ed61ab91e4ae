#!/bin/sh
# Installs every Debian package that the build, the client and the tests need.
# Does nothing when all of them are present already.
set -eu

PACKAGES="
cmake
ninja-build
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
hunspell-ru
hunspell
libquazip1-qt5-dev
libsqlcipher-dev
sqlcipher
xvfb
xauth
matchbox-window-manager
libx11-dev
python3
openssl
dovecot-pop3d
python3-aiosmtpd
python3-html5lib
libpython3.11-testsuite
poppler-utils
clang
lld
libclang-rt-14-dev
graphviz
"

# Server packages whose system daemon must never run here: the tests start
# their own instances with throw-away configurations.
SERVICES="dovecot"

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

# Without systemd, a policy-rc.d that answers 101 keeps the package scripts
# from starting daemons; one that is there already is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -d /run/systemd/system ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
fi
status=0
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing || status=$?
if [ -n "$own_policy" ]; then
    $SUDO rm -f "$policy"
fi

# With systemd, the daemons the packages enabled and started are turned off.
if [ -d /run/systemd/system ]; then
    for service in $SERVICES; do
        $SUDO systemctl disable --now "$service.service" "$service.socket" >/dev/null 2>&1 || true
    done
fi
exit $status
