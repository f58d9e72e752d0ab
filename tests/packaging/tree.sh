# check_tree ROOT VERSION SOURCE_DIR BUILD_KORVANE SAMPLE
# Checks an installed tree (ROOT is the prefix: a --prefix folder, or usr/
# of an unpacked package): every file and no other, the desktop files
# through Debian's validators, then the installed command on the sample.
check_tree() {
  local root="$1" version="$2" src="$3" buildKorvane="$4" sample="$5"
  local here
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

  diff <(grep -v '^#' "$here/installed-files.txt" | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
    fail "the installed files differ from tests/packaging/installed-files.txt (< expected, > installed)"
  for program in bin/korvane bin/korvane-app libexec/korvane/codesign libexec/korvane/xcode-select libexec/korvane/xcodebuild; do
    [ -x "$root/$program" ] || fail "$program is not executable"
  done

  # Icons: the SVG as scalable, each PNG at the size its folder names.
  for png in "$root"/share/icons/hicolor/*x*/apps/korvane.png; do
    local size
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a ${size} PNG: $(file -b "$png")"
  done
  xmllint --noout "$root/share/icons/hicolor/scalable/apps/korvane.svg" || fail "the scalable icon is not well-formed"

  # Desktop entry, MIME type, AppStream.
  local desktop="$root/share/applications/korvane.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate reports errors on korvane.desktop"
  local exec icon
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/bin/$exec" ] || fail "the desktop entry starts $exec, which is not installed in bin/"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon $icon is not installed"
  local mimeDir="$tmp/mime-check"
  mkdir -p "$mimeDir/packages"
  cp "$root/share/mime/packages/korvane.xml" "$mimeDir/packages/"
  update-mime-database "$mimeDir" >/dev/null 2>&1 || fail "update-mime-database refuses the MIME package"
  for type in $(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' '); do
    grep -q ":\\*\\.ipa\$" "$mimeDir/globs" && grep -q "^$type:" "$mimeDir/globs" ||
      fail "MIME type $type of the desktop entry is not defined with the *.ipa glob by the MIME package"
  done
  local metainfo="$root/share/metainfo/invalid.korvane.Korvane.metainfo.xml"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli reports problems in the metainfo"
  grep -q "<launchable type=\"desktop-id\">korvane.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch korvane.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

  # Man pages are compressed roff.
  for page in korvane korvane-app; do
    zcat "$root/share/man/man1/$page.1.gz" | grep -q "^\\.TH \"$page\" \"1\"" ||
      fail "$page.1.gz is not a compressed section-1 man page"
  done

  # The installed command: the same report as the build tree's, and the
  # stand-ins found beside it (listing a project's schemes runs
  # xcode-select and xcodebuild from ../libexec/korvane).
  local run=(env -i PATH=/usr/bin:/bin LC_ALL=C NO_COLOR=1 HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" TMPDIR="$tmp")
  # A report differs from scan to scan in its time, the findings' random
  # ids and the temporary folder the archive was unpacked into.
  local volatile='/^ *"(id|scannedAt)": /d; /^Scanned: /d; s#\\/korvane-[A-Za-z0-9]+\\/Korvane_IPA_[0-9A-F-]+##g'
  local format
  for format in text json; do
    (cd "$tmp" && "${run[@]}" "$root/bin/korvane" scan "$sample" --quiet --format "$format" >"$tmp/installed.$format") ||
      fail "the installed korvane failed on the sample ($format)"
    (cd "$tmp" && "${run[@]}" "$buildKorvane" scan "$sample" --quiet --format "$format" >"$tmp/built.$format")
    [ -s "$tmp/installed.$format" ] && diff <(sed -E "$volatile" "$tmp/installed.$format") <(sed -E "$volatile" "$tmp/built.$format") >/dev/null ||
      fail "the installed korvane's $format report differs from the build tree's"
  done
  local schemes
  schemes=$(cd "$tmp" && "${run[@]}" "$root/bin/korvane" schemes "$here/fixtures/Demo.xcodeproj" 2>&1)
  [ "$schemes" = "Demo" ] || fail "the installed korvane does not find its stand-ins: $schemes"
}
