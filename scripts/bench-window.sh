#!/usr/bin/env bash
# Runs the window benchmark with a real window: under Xvfb, through Qt's X11
# platform (the offscreen platform skips the window system's share of each
# frame). scripts/bench-window.sh [BUILD_DIR]
set -euo pipefail

build="${1:-build}"
program="$build/bin/korvane_bench_window"
[ -x "$program" ] || { echo "bench-window.sh: build korvane_bench_window first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "bench-window.sh: xvfb-run missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb "$program"
