#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it with apt as a user would, checks what
# the installed system then has, and purges it again, checking that every file it brought is gone.
# The purge runs whatever the outcome, but only of a package this test installed.
#   tests/package/package_test.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
repository=$PWD

folder=${1:-build}
package_name=pellmargate
work=$(mktemp -d)
installed=
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

cleanup() {
  if [ -n "$installed" ]; then
    "${sudo_cmd[@]}" apt-get purge -y "$package_name" >"$work/purge.log" 2>&1 ||
      { echo "could not purge $package_name:" >&2; cat "$work/purge.log" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

if dpkg-query -W -f='${Status}' "$package_name" 2>/dev/null | grep -q "install ok installed"; then
  fail "$package_name is installed already; purge it first (this test removes only what it installs)"
fi

step "package"
rm -f "$repository"/"${package_name}"_*_amd64.deb
scripts/package.sh "$folder"
deb=$(ls "$repository"/"${package_name}"_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)

step "lintian"
# Errors fail the test; warnings and notes are shown.
if ! lintian --fail-on error "$deb" >"$work/lintian" 2>"$work/lintian.err"; then
  cat "$work/lintian" "$work/lintian.err" >&2
  fail "lintian reports errors"
fi
cat "$work/lintian"

step "install"
installed=yes
"${sudo_cmd[@]}" apt-get install -y "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install"; }
dpkg-query -L "$package_name" | sort >"$work/files"

step "desktop entry and metadata"
desktop-file-validate /usr/share/applications/pellmar-gate.desktop
appstreamcli validate --no-net /usr/share/metainfo/com.talvex.pellmargate.metainfo.xml

step "programs from /usr/bin"
[ "$(command -v pellmar)" = /usr/bin/pellmar ] || fail "pellmar is not /usr/bin/pellmar"
for program in pellmar pellmar-gate; do
  said=$("/usr/bin/$program" --version)
  echo "$said"
  [ "$said" = "$program $version" ] || fail "$program --version does not say $version"
done
[ "$(man -w pellmar)" = /usr/share/man/man1/pellmar.1.gz ] || fail "man -w pellmar"
[ "$(man -w pellmar-gate)" = /usr/share/man/man1/pellmar-gate.1.gz ] || fail "man -w pellmar-gate"

step "bash completion"
completions=$(bash -c 'source /usr/share/bash-completion/bash_completion
  COMP_WORDS=(pellmar en); COMP_CWORD=1; COMP_LINE="pellmar en"; COMP_POINT=${#COMP_LINE}
  _completion_loader pellmar; _pellmar pellmar en pellmar; echo "${COMPREPLY[@]}"')
[ "$completions" = encrypt ] || fail "bash completion of \"pellmar en\" gave \"$completions\""

step "containers"
# Real containers, made by the installed command for a key pair of the user's own (a data folder
# of the test's; keys.conf names the key pair file by its GUID, bytes 8 to 39 of the file).
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/runtime
data=$XDG_DATA_HOME/Talvex/pellmar
mkdir -m 0700 "$HOME" "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME/Talvex" "$work/sources" "$work/inbox"
mkdir -m 0700 "$data" "$data/keys"
/usr/bin/pellmar keygen --out "$work/me.key" --public-out "$work/me.pub" >/dev/null
guid=$(dd if="$work/me.key" bs=1 skip=8 count=32 status=none)
mv "$work/me.key" "$data/keys/$guid.key"
printf 'TOTAL=1\r\n[0]\r\nNAME=me\r\nFILE=%s.key\r\n' "$guid" >"$data/keys.conf"
for name in x y; do
  echo "the file behind $name.enp" >"$work/sources/$name-source.txt"
  /usr/bin/pellmar encrypt --quiet --to "$work/me.pub" --output "$work/inbox/$name.enp" \
    "$work/sources/$name-source.txt"
done

step "container file type"
# By its extension, and renamed, by the "TVPE" it begins with.
cp "$work/inbox/x.enp" "$work/x.bin"
for file in inbox/x.enp x.bin; do
  type=$(xdg-mime query filetype "$work/$file")
  [ "$type" = application/x-pellmar-container ] || fail "xdg-mime names $file $type"
done
[ "$(xdg-mime query default application/x-pellmar-container)" = pellmar-gate.desktop ] ||
  fail "pellmar-gate is not the program for containers"

step "opening containers"
MALLOC_PERTURB_=69 tests/ui/run_under_xvfb.sh tests/package/open_containers.sh "$work"

step "purge"
"${sudo_cmd[@]}" apt-get purge -y "$package_name" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "apt-get purge"; }
installed=
left=()
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue # shared folders stay while others use them
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/files"
[ -d /usr/share/doc/$package_name ] && left+=(/usr/share/doc/$package_name)
[ ${#left[@]} -eq 0 ] || fail "the purge left: ${left[*]}"
type=$(xdg-mime query filetype "$work/x.bin")
[ "$type" != application/x-pellmar-container ] || fail "the file type outlived the purge"
echo "package test passed"
