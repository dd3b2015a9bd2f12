#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build ccache make
  python3 python3-dev python3-numpy python3-matplotlib python3-tk python3-pil python3-pil.imagetk
  python3-opengl python3-pytest
  gmsh python3-gmsh python3-vtk9
  libeigen3-dev libspectra-dev libsuitesparse-dev libgtest-dev
  fonts-inter xvfb xauth
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
