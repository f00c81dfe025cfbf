#!/usr/bin/env bash
# Builds and runs a tiny game against the engine, once through add_subdirectory
# and once through find_package after installing the engine.
# Usage: ConsumerBuild.sh <source dir> <this project's build dir>
set -euo pipefail
source_dir="$(realpath "$1")"
build_dir="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "-- add_subdirectory"
# No build type: the game's choice, empty here, must survive the engine's
# CMakeLists (tests/consumer checks it).
cmake -S "$source_dir/tests/consumer" -B "$work/sub" -DKORVEX_SOURCE="$source_dir" >/dev/null
cmake --build "$work/sub" -j "$(nproc)" >/dev/null
"$work/sub/consumer"

echo "-- find_package after install"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
# The tools are installed with the engine.
"$work/prefix/bin/korvex-demo" --help >/dev/null || { echo "FAIL: no working bin/korvex-demo installed"; exit 1; }
cmake -S "$source_dir/tests/consumer" -B "$work/installed" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/installed" -j "$(nproc)" >/dev/null
"$work/installed/consumer"
echo PASS
