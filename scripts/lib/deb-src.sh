# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck shell=bash
# For the scripts that build a Debian source package (fwupd, Qt for Windows). Sourced; needs
# bash and root.

# ensure_deb_src PACKAGE TAG: makes `apt-get source PACKAGE` work. apt-get source needs a
# deb-src entry, which a fresh machine lacks: this adds one for the archive, suite and
# component that already provide the binary packages, in the deb822 format the machine uses,
# in a file named after TAG.
ensure_deb_src() {
  local package=$1 tag=$2
  apt-get source --print-uris "$package" >/dev/null 2>&1 && return 0
  local codename entry=/etc/apt/sources.list.d/zelmora-deb-src.sources
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "$tag: cannot tell this system's Debian suite from /etc/os-release" >&2; return 1; }
  local stanza
  stanza=$(awk -v suite="$codename" '
    BEGIN { RS = ""; FS = "\n" }
    {
      types = ""; suites = ""; out = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/) types = $i
        else if ($i ~ /^Suites:/) suites = $i
        else if ($i ~ /^(URIs|Components|Signed-By):/) out = out $i "\n"
      }
      if (types ~ /(^|[ :])deb([ ]|$)/ && (" " suites " ") ~ (" " suite " ")) {
        printf "Types: deb-src\n%sSuites: %s\n", out, suite; exit
      }
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$stanza" ] || { echo "$tag: no deb822 entry for suite $codename in" \
    "/etc/apt/sources.list.d/*.sources to copy as deb-src" >&2; return 1; }
  echo "$tag: adding $entry" >&2
  printf '# Added by the ZELMORA BootLoader %s build: a source package.\n%s\n' \
    "$tag" "$stanza" >"$entry"
  apt-get update -qq >&2
}
