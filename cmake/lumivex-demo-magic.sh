#!/bin/sh
# Starts the installed LVXDemoMagic. The demo writes its splash file into the
# img/ folder beside it, which a user cannot write where the package puts it,
# so it runs from a copy in the user's cache folder, made again whenever the
# installed program is newer than the copy.
set -e
installed=$(dirname "$(readlink -f "$0")")/../lib/lumivex/demos/LVXDemoMagic
copy=${XDG_CACHE_HOME:-$HOME/.cache}/lumivex/LVXDemoMagic
if [ ! -x "$copy/LVXDemoMagic" ] || [ -n "$(find "$installed/LVXDemoMagic" -newer "$copy/LVXDemoMagic")" ]; then
  rm -rf "$copy"
  mkdir -p "$copy"
  cp -R "$installed/." "$copy/"
  chmod -R u+w "$copy"
fi
exec "$copy/LVXDemoMagic" "$@"
