#!/usr/bin/env bash
# Fetches iOS frameworks that public npm packages ship (device and simulator
# builds, a fat framework with Intel slices, a static framework) into a cache
# folder for the bundle checks' real-input test. Never committed; the test
# skips with a message when the folder is missing.
#
# usage: scripts/fetch-real-bundles.sh [CACHE_DIR]
#        (default $KORVANE_REAL_BUNDLES or ~/.cache/korvane/real-bundles)
set -euo pipefail

dir="${1:-${KORVANE_REAL_BUNDLES:-$HOME/.cache/korvane/real-bundles}}"
packages=(
  "tns-ios@6.5.6"                   # NativeScript.framework: armv7, arm64, i386, x86_64
  "cordova-plugin-smartlook@2.0.2"  # SmartlookAnalytics.xcframework: device and simulator
  "com.adjust.sdk@4.23.0"           # AdjustSdk.framework: a static (ar) framework
)
if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-real-bundles: npm is not installed; nothing fetched" >&2
  exit 0
fi
mkdir -p "$dir"
for package in "${packages[@]}"; do
  name="${package%@*}"
  if [ -d "$dir/$name" ]; then continue; fi
  work="$(mktemp -d)"
  if (cd "$work" && npm pack --silent "$package" >/dev/null 2>&1); then
    mkdir -p "$dir/$name"
    tar -xzf "$work"/*.tgz -C "$dir/$name"
    echo "fetch-real-bundles: $package in $dir/$name" >&2
  else
    echo "fetch-real-bundles: cannot fetch $package; skipped" >&2
  fi
  rm -rf "$work"
done
