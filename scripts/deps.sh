#!/usr/bin/env bash
# Installs the build tools and libraries that are not on the machine yet (Debian 12), and the
# packages named as arguments.
set -euo pipefail
packages=(cmake make g++ libgtest-dev libpugixml-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
