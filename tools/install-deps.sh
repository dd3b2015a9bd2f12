#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build ccache make
  python3 python3-dev python3-numpy python3-matplotlib python3-tk python3-pil python3-pil.imagetk
  python3-opengl python3-pytest python3-pytest-xdist python3-pytest-random-order
  gmsh python3-gmsh python3-vtk9
  libeigen3-dev libspectra-dev libsuitesparse-dev libgtest-dev libicu-dev
  fonts-inter fonts-noto-core fonts-noto-cjk xvfb xauth
  poppler-utils librsvg2-bin python3-ezdxf
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# OpenBLAS (pthreads build) for the solvers' dense kernels: the finite-element module links
# it directly and sets its thread count by problem size. Installed on its own, Debian would
# also make it every program's BLAS and LAPACK (NumPy's too) through the alternatives
# system: the alternatives are first held on Debian's reference libraries, so that other
# programs keep the results they had. A machine that already has it keeps its own choice.
openblas=libopenblas0-pthread
if ! dpkg-query -W -f='${Status}' "$openblas" 2>/dev/null | grep -q "install ok installed"; then
  multiarch=$(gcc -print-multiarch)
  for lib in blas lapack; do
    reference=/usr/lib/$multiarch/$lib/lib$lib.so.3
    if [ -e "$reference" ]; then
      $sudo update-alternatives --quiet --set "lib$lib.so.3-$multiarch" "$reference"
    fi
  done
  echo "Installing: $openblas"
  $sudo apt-get install -y -qq --no-install-recommends "$openblas" ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "$openblas"; }
fi
