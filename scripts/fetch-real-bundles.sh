#!/usr/bin/env bash
# Fetches iOS frameworks that public npm packages ship (device and simulator
# builds, a fat framework with Intel slices, a static framework), and the
# privacy manifests of SDKs as their packages ship them, into a cache folder
# for the real-input tests. Never committed; the tests skip with a message
# when the folder is missing.
#
# usage: scripts/fetch-real-bundles.sh [CACHE_DIR]
#        (default $KORVANE_REAL_BUNDLES or ~/.cache/korvane/real-bundles)
set -euo pipefail

dir="${1:-${KORVANE_REAL_BUNDLES:-$HOME/.cache/korvane/real-bundles}}"
packages=(
  "tns-ios@6.5.6"                   # NativeScript.framework: armv7, arm64, i386, x86_64
  "cordova-plugin-smartlook@2.0.2"  # SmartlookAnalytics.xcframework: device and simulator
  "com.adjust.sdk@4.23.0"           # AdjustSdk.framework: a static (ar) framework
  # Privacy manifests and the podspecs or projects that place them.
  "@capacitor/ios@9.1.0"
  "cordova-ios@7.1.1=cordova-ios-7"
  "cordova-ios@8.1.1=cordova-ios-8"
  "expo-file-system@59.0.0"
  "lottie-react-native@7.5.0"
  "react-native-view-shot@6.1.1"
)
if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-real-bundles: npm is not installed; nothing fetched" >&2
  exit 0
fi
mkdir -p "$dir"
for entry in "${packages[@]}"; do
  # "spec=folder" names the folder; else it is the package name.
  package="${entry%%=*}"
  name="${package%@*}"
  if [ "$entry" != "$package" ]; then name="${entry#*=}"; fi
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
