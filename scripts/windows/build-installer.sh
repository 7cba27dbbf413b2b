#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the Windows installer and the portable .zip from nothing:
#
#   scripts/windows/build-installer.sh [OUTPUT_DIR]
#
# Qt for Windows comes from the cache (scripts/windows/build-toolchain.sh, built first if it is
# missing: that needs root once and about 45 minutes). Then the programs are cross-built
# (release, programs only), laid out in one folder with every DLL they load, signed, and
# packed by NSIS into zelmora-bootloader-VERSION-setup.exe, and zipped as
# zelmora-bootloader-VERSION-windows-x64.zip. OUTPUT_DIR defaults to build/windows-dist.
#
# Signing: with ZELMORA_SIGN_CERT and ZELMORA_SIGN_KEY (PEM files; ZELMORA_SIGN_PASS for an
# encrypted key) the vendor's certificate signs the programs and the installer. Without them
# a throwaway self-signed certificate made for this run signs them, so that the signing step
# is proven on every build; such a signature is trusted by nobody.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=windows-common.sh
. "$here/windows-common.sh"

out=${1:-$repo/build/windows-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$repo/scripts/install-packages.sh" windows >&2

toolchain=$("$here/build-toolchain.sh")
qt=$toolchain/qt
build=$repo/build/windows-release
version=$(sed -n 's/^project(ZelmoraBootLoader VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || windows_die "cannot read the project's version from CMakeLists.txt"

echo "windows: building the programs (release) in $build" >&2
cmake -G Ninja -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBOOTLOADER_PROGRAM_ONLY=ON >"$out/configure.log" 2>&1 ||
  { tail -30 "$out/configure.log" >&2; windows_die "configuring the Windows build failed"; }
cmake --build "$build" >"$out/build.log" 2>&1 ||
  { grep -B2 -A8 -m5 'error' "$out/build.log" >&2; windows_die "the Windows build failed: $out/build.log"; }

# The folder the installer installs and the .zip holds.
work=$out/work
stage=$work/ZELMORA\ BootLoader
rm -rf "$work"
mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" --strip >"$out/install.log" 2>&1 ||
  { tail -20 "$out/install.log" >&2; windows_die "installing into the stage failed"; }

# Qt's parts the programs load: its libraries, the Windows platform plugin and the native
# style, and Qt's own Polish texts. qt.conf points Qt at them, beside the programs.
mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
x86_64-w64-mingw32-strip --strip-unneeded "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll"
cp /usr/share/qt6/translations/qtbase_pl.qm "$stage/translations/"
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$stage/qt.conf"

# Every DLL that the programs and plugins import, found in Qt's or the compiler's folders,
# copied beside the programs; the rest must be Windows' own.
mingw_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
# Windows' own DLLs are those the compiler links against through an import library of its
# own (libshcore.a for SHCORE.dll), and the API sets.
system_dll() {
  local name=${1,,}
  [[ $name == api-ms-win-* || $name == ext-ms-win-* ]] && return 0
  [ -f "/usr/x86_64-w64-mingw32/lib/lib${name%.dll}.a" ]
}
declare -A seen=()
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$stage" -name '*.exe' -print0 -o -name '*.dll' -print0)
while ((${#queue[@]})); do
  f=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    [ -n "$dll" ] && [ -z "${seen[${dll,,}]:-}" ] || continue
    seen[${dll,,}]=1
    found=
    for d in "${mingw_dirs[@]}"; do
      [ -f "$d/$dll" ] && { found=$d/$dll; break; }
    done
    if [ -z "$found" ]; then
      system_dll "$dll" && continue
      windows_die "$(basename "$f") loads $dll, which is neither Windows' own nor found"
    fi
    cp "$found" "$stage/"
    x86_64-w64-mingw32-strip --strip-unneeded "$stage/$dll"
    queue+=("$stage/$dll")
  done < <(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p')
done

# Signing.
sign() {
  local file=$1 signed=$1.signed
  local pass=()
  [ -n "${ZELMORA_SIGN_PASS:-}" ] && pass=(-pass "$ZELMORA_SIGN_PASS")
  osslsigncode sign -certs "$cert" -key "$key" "${pass[@]}" -h sha256 \
    -n "ZELMORA BootLoader" -i "https://zelmora.example/" -in "$file" -out "$signed" >/dev/null ||
    windows_die "signing $(basename "$file") failed"
  mv "$signed" "$file"
}
if [ -n "${ZELMORA_SIGN_CERT:-}" ] && [ -n "${ZELMORA_SIGN_KEY:-}" ]; then
  cert=$ZELMORA_SIGN_CERT key=$ZELMORA_SIGN_KEY
else
  echo "windows: signing with a throwaway self-signed certificate (set ZELMORA_SIGN_CERT and" \
    "ZELMORA_SIGN_KEY to sign with the vendor's)" >&2
  cert=$work/throwaway-cert.pem key=$work/throwaway-key.pem
  openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=ZELMORA BootLoader test signing/O=ZELMORA" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$key" -out "$cert" >/dev/null 2>&1 ||
    windows_die "making the throwaway certificate failed"
fi
for exe in "$stage"/*.exe; do sign "$exe"; done

# The uninstaller removes exactly what was installed: the files, then the folders, deepest
# first.
files=$work/uninstall-files.nsh
{
  (cd "$stage" && find . -type f | LC_ALL=C sort) | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  (cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
} >"$files"

setup=$out/zelmora-bootloader-$version-setup.exe
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
  -DOUTFILE="$setup" -DICON="$repo/packaging/windows/zelmora-bootloader.ico" \
  "$repo/packaging/windows/installer.nsi" >"$out/makensis.log" 2>&1 ||
  { tail -30 "$out/makensis.log" >&2; windows_die "makensis failed: $out/makensis.log"; }
sign "$setup"
osslsigncode verify -CAfile "$cert" -in "$setup" >"$out/verify.log" 2>&1 ||
  { cat "$out/verify.log" >&2; windows_die "the installer's signature does not verify"; }

zip=$out/zelmora-bootloader-$version-windows-x64.zip
rm -f "$zip"
(cd "$work" && TZ=UTC find "ZELMORA BootLoader" -exec touch -d "@0" {} + &&
  zip -q -r -X "$zip" "ZELMORA BootLoader") || windows_die "zipping the portable folder failed"

echo "windows: $setup" >&2
echo "windows: $zip" >&2
echo "$out"
