#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch root and checks what a desktop finds there:
# the program, its desktop entry, icons and AppStream metadata where freedesktop
# puts them, all passing the validators, and --help/--version working without a
# display.  Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
desktop=$usr/share/applications/tempivo.desktop
metainfo=$usr/share/metainfo/tempivo.metainfo.xml
for f in "$usr/bin/tempivo" "$desktop" "$metainfo"; do
    [ -f "$f" ] || fail "not installed: ${f#"$root"}"
done
[ -x "$usr/bin/tempivo" ] || fail "the program is not executable"
# The sound module, loaded at the first Open from the library folder beside bin/.
module=$(find "$usr" -path '*/tempivo/tempivo-audio.so' | head -n 1)
[ -n "$module" ] || fail "the sound module is not installed"
nm -D --defined-only "$module" | grep -q ' tempivo_create_media_service$' ||
    fail "${module#"$root"} lacks its entry point"
for size in 16 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/tempivo.png
    [ -f "$icon" ] || fail "not installed: ${icon#"$root"}"
    # Bytes 16..23 of a PNG hold its width and height.
    dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "${icon#"$root"} is $dims"
done

desktop-file-validate "$desktop" || fail "desktop entry invalid"
appstream-util validate-relax --nonet "$metainfo" >/dev/null || fail "metadata invalid (appstream-util)"
# The id is the program's plain name, not a reverse domain: a choice, not a mistake.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" >/dev/null ||
    fail "metadata invalid (appstreamcli)"

expect_line() { # file line
    grep -qxF "$2" "$1" || fail "${1#"$root"} lacks: $2"
}
expect_line "$desktop" "Exec=tempivo %f"
expect_line "$desktop" "Comment=BPM測定ソフト"
expect_line "$desktop" "Icon=tempivo"
mime=$(sed -n 's/^MimeType=//p' "$desktop")
for type in audio/x-wav audio/wav audio/midi audio/x-midi audio/flac audio/x-vorbis+ogg audio/x-opus+ogg audio/mpeg; do
    [[ ";$mime" == *";$type;"* ]] || fail "desktop entry does not open $type"
done
grep -qF '<release version="0.3.0.0"' "$metainfo" || fail "metadata lacks release 0.3.0.0"
expect_line "$metainfo" "  <project_license>GPL-3.0-or-later</project_license>"
# A screenshot is listed only where its web address is configured, and then it is
# the one scripts/screenshot makes, at its size.
shot=$(sed -nE 's|.*<image type="source" width="([0-9]+)" height="([0-9]+)">.*/([^/]+)</image>.*|\3 \1x\2|p' "$metainfo")
if [ -n "$shot" ]; then
    docs=$(dirname "$0")/../../docs
    read -r name size <<<"$shot"
    [ -f "$docs/$name" ] || fail "metadata names docs/$name, which does not exist"
    dims=$(od -An -tu1 -j16 -N8 "$docs/$name" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "$size" ] || fail "docs/$name is $dims, the metadata says $size"
fi
# No address that leads nowhere.
placeholders=$(grep -rIlE 'example\.(org|com|net)|\.invalid\b' "$root" || true)
[ -z "$placeholders" ] || fail "placeholder addresses in ${placeholders//"$root"/}"
grep -qF '<summary xml:lang="ja">BPM測定ソフト</summary>' "$metainfo" || fail "metadata lacks the description"

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/tempivo" "$@"; }
[ "$(run --version)" = "Tempivo 0.3.0.0" ] || fail "--version printed '$(run --version)'"
[ "$(run --help | head -n 1)" = "Usage: tempivo [FILE]" ] || fail "--help printed no usage line"
# Anything else is a file to play: without a display that is the display error.
for arg in --HELP -version --help=1 ./--help; do
    if out=$(run "$arg" 2>&1); then
        fail "'$arg' was taken for an option: $out"
    fi
    [[ "$out" == *"no display"* ]] || fail "'$arg': $out"
done
echo "check-install: installed files valid"
