#!/usr/bin/env bash
# Installs the build dependencies with apt-get when any is missing; with the
# argument "tests" also what the tests use (python3 for the case checks, gmsh
# for the meshes the analysis cases generate, meshio to read the result files
# written in other programs' formats).
set -euo pipefail
pkgs=(cmake ninja-build g++ libboost-dev libboost-regex-dev libsuitesparse-dev libgtest-dev)
if [[ "${1:-}" == tests ]]; then pkgs+=(python3 gmsh python3-meshio); fi
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages and not root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
