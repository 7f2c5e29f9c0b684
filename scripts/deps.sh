#!/usr/bin/env bash
# Installs, on Debian 12, the packages of the Linux build and any further packages named as
# arguments, those that are not on the machine yet; every script that needs a package comes
# here. Through sudo when not root.
set -euo pipefail
packages=(cmake make g++ libgtest-dev libpugixml-dev "$@")
# Turns the preview picture into a PNG, in the tests and for the README.
packages+=(librsvg2-bin)
# The browser in which the suite opens the pictures, and the Python 3 of its driver
# (tests/e2e/browser_check.py).
packages+=(chromium python3)
# The locale definitions from which the end-to-end suite builds its Russian locale.
packages+=(locales)
# setfacl and getfattr, for the cases of ACLs and extended attributes kept by a replacement.
packages+=(acl attr)
# A small file system that folds letter case as the kernel does (ICU for Unicode's rules), for
# the cases of outputs that are one file there.
packages+=(libfuse3-dev libicu-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
