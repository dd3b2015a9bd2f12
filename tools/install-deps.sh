#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing. It never
# removes a package: when installing one would take another away (python3-vtk9 conflicts
# with python3-paraview), a package the project needs stops the script with the reason, and
# an optional one is left out with a note.
set -euo pipefail
packages=(
  g++ cmake ninja-build ccache make
  python3 python3-dev python3-numpy python3-matplotlib python3-tk python3-pil python3-pil.imagetk
  python3-opengl python3-pytest python3-pytest-xdist python3-pytest-random-order python3-pytest-timeout
  gmsh python3-gmsh
  libeigen3-dev libspectra-dev libsuitesparse-dev libgtest-dev libicu-dev zlib1g-dev
  fonts-inter fonts-noto-core fonts-noto-cjk fonts-noto-mono fonts-ipaexfont-gothic fonts-wqy-microhei xvfb xauth
  poppler-utils librsvg2-bin python3-ezdxf
)
# Only some tests read the exported VTK files back with it (they are skipped without it); the
# benchmarks install it themselves (tools/install-bench-deps.sh).
optional=(python3-vtk9)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# The packages installing "$@" would remove, as apt-get's dry run lists them.
removals() { apt-get install -s -qq --no-install-recommends "$@" 2>/dev/null | awk '$1 == "Remv" {print $2}' | sort -u; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_optional=()
for p in "${optional[@]}"; do installed "$p" || missing_optional+=("$p"); done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ $((${#missing[@]} + ${#missing_optional[@]})) -gt 0 ]; then
  $sudo apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    gone=$(removals "${missing[@]}" | tr '\n' ' ')
    if [ -n "$gone" ]; then
      echo "install-deps: installing ${missing[*]} would remove ${gone% }; nothing was installed." >&2
      echo "install-deps: remove or replace those packages yourself, then run this again." >&2
      exit 1
    fi
  fi
  for p in "${missing_optional[@]}"; do
    gone=$(removals "${missing[@]}" "$p" | tr '\n' ' ')
    if [ -n "$gone" ]; then
      echo "install-deps: leaving out the optional $p: installing it would remove ${gone% } (the tests that need it are skipped)."
    else
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
  fi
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
  $sudo apt-get install -y -qq --no-install-recommends --no-remove "$openblas" ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends --no-remove "$openblas"; }
fi
