#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, test and run.
# Idempotent: packages already present are skipped, and the package index is
# refreshed only when something has to be installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libplist-dev nlohmann-json3-dev libicu-dev libssl-dev openssl
  llvm binutils unzip findutils
  # in-process .ipa unpacking: random access to entries, CRC checked on read
  libzip-dev
  # the project file korvane.toml (app context, check switches)
  libtomlplusplus-dev
  # the tests write deflated archive members
  zlib1g-dev
  qt6-base-dev qt6-svg-dev fonts-dejavu-core
  qt6-translations-l10n
  python3-jsonschema libxml2-utils
  # report formats: the HTML report is rendered by a headless browser in a
  # test, the Markdown summary by a CommonMark renderer with GFM tables
  chromium cmark-gfm
  # packaging: the PNG icon sizes, the man pages, the checks of the desktop
  # entry, the AppStream file and the Debian package; the zsh and fish
  # completions are checked with those shells
  librsvg2-bin scdoc desktop-file-utils appstream lintian dpkg-dev fakeroot zsh fish
  # scripts/bench-window.sh measures the window under a real X server
  xvfb xauth
)

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  bash "$here/install-sarif-schema.sh"
  exit 0
fi

echo "bootstrap: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
bash "$here/install-sarif-schema.sh"
