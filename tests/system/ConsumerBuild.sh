#!/usr/bin/env bash
# A tiny game against the engine: configured through add_subdirectory, and
# built and run through find_package after installing the engine.
# Usage: ConsumerBuild.sh <source dir> <this project's build dir>
set -euo pipefail
source_dir="$(realpath "$1")"
build_dir="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "-- add_subdirectory"
# What a game asks of the engine's CMakeLists shows when it configures: no
# build type (the game's choice, empty here, must survive it) and none of the
# engine's own programs (tests/consumer checks both). Compiling the engine a
# third time would only repeat the builds the suite runs in; the installed
# engine below is compiled against and run.
cmake -S "$source_dir/tests/consumer" -B "$work/sub" -DKORVEX_SOURCE="$source_dir" >/dev/null

echo "-- find_package after install"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
# The tools are installed with the engine.
"$work/prefix/bin/korvex-demo" --help >/dev/null || { echo "FAIL: no working bin/korvex-demo installed"; exit 1; }
cmake -S "$source_dir/tests/consumer" -B "$work/installed" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/installed" -j "$(nproc)" >/dev/null
"$work/installed/consumer"
echo PASS
