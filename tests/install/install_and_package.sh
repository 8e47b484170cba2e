#!/usr/bin/env bash
# Installs the build into a temporary prefix and makes the Debian package, and checks that both
# hold the programs, the manual pages (compressed) and the documentation, that the installed
# programs run, and that the package names the libraries they need, each once, and a maintainer.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected=(
  bin/volpix
  bin/korvane
  share/man/man1/volpix.1.gz
  share/man/man1/korvane.1.gz
  share/doc/korvane/README.md
  share/doc/korvane/copyright
  share/doc/korvane/services/korvane-node2.socket
  share/doc/korvane/services/korvane-node2@.service
  share/doc/korvane/CHANGELOG.md
  share/doc/korvane/wiring-a-board.md
  share/doc/korvane/examples/KORVANE.CNF
  share/doc/korvane/examples/USERNET.DAT
)
status=0

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in "${expected[@]}"; do
  [ -f "$work/prefix/$file" ] || { echo "not installed: $file" >&2; status=1; }
done
[ ! -e "$work/prefix/share/doc/korvane/examples/generator" ] ||
  { echo "the example generator is installed" >&2; status=1; }
for program in volpix korvane; do
  version=$("$work/prefix/bin/$program" --version)
  [[ "$version" == "$program "[0-9]*.[0-9]*.[0-9]* ]] ||
    { echo "$program --version: $version" >&2; status=1; }
done

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb")
for file in "${expected[@]}"; do
  grep -q " \./usr/$file\$" <<<"$listing" || { echo "not packaged: $file" >&2; status=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libncursesw6 libtelnet2 libc6; do
  count=$(tr ',' '\n' <<<"$depends" | grep -c "^ *$library\b" || true)
  [ "$count" = 1 ] || { echo "Depends names $library $count times: $depends" >&2; status=1; }
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" =~ ^[A-Za-z].*\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
  { echo "Maintainer: $maintainer" >&2; status=1; }
zcat "$work/prefix/share/man/man1/volpix.1.gz" | grep -q '^\.TH' ||
  { echo "volpix.1.gz is no manual page" >&2; status=1; }
[ -n "$(dpkg-deb -f "$deb" Description)" ] || { echo "no description" >&2; status=1; }
exit $status
