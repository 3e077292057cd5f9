#!/usr/bin/env bash
# Installs what building and testing QZ7 needs on Debian 12 (apt-get; sudo when not root).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsqlite3-dev libssl-dev openssl libcurl4-openssl-dev libzip-dev libpugixml-dev
  libgtest-dev libgmock-dev
  fonts-liberation xdg-utils poppler-utils
  python3-docx python3-openpyxl
  libreoffice-calc libreoffice-writer
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
