#!/usr/bin/env bash
# Installs the peers that the benchmarks compare with: every bench/*/packages.txt lists
# Debian packages, one a line.
set -euo pipefail
cd "$(dirname "$0")/.."
# A line's first word is its package (a comment may follow it).
mapfile -t packages < <(cat bench/*/packages.txt 2>/dev/null | sed 's/#.*//' | awk 'NF {print $1}' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Never at the cost of another package (python3-vtk9 conflicts with python3-paraview).
gone=$(apt-get install -s -qq --no-install-recommends "${missing[@]}" 2>/dev/null | awk '$1 == "Remv" {print $2}' | sort -u | tr '\n' ' ')
if [ -n "$gone" ]; then
  echo "install-bench-deps: installing ${missing[*]} would remove ${gone% }; nothing was installed." >&2
  exit 1
fi
$sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
