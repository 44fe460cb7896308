#!/usr/bin/env bash
# Makes conky (Debian's conky-std) runnable for the benchmarks without
# installing it: its package and the libraries it lacks are downloaded with
# apt-get download into a cache folder and unpacked there with dpkg -x; the
# system's packages are left as they are (an installed conky-std pulls font
# packages that change the suite's font fall-backs).
#   fetch-conky.sh <cache folder>
# Prints the path of a program that runs conky with the unpacked libraries.
# An installed conky is printed as it is.
set -euo pipefail

if command -v conky >/dev/null 2>&1; then
  command -v conky
  exit 0
fi
[ $# -eq 1 ] || { echo "usage: $0 <cache folder>" >&2; exit 2; }

cache=$(mkdir -p "$1" && cd "$1" && pwd)
debs="$cache/debs"
root="$cache/root"
runner="$cache/conky"
log="$cache/fetch.log"
if [ -x "$runner" ] && "$runner" --version >/dev/null 2>&1; then
  echo "$runner"
  exit 0
fi
mkdir -p "$debs" "$root"
: >"$log"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
libpath="$root/usr/lib/$multiarch:$root/lib/$multiarch:$root/usr/lib:$root/lib"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The .deb of a package in the cache, downloaded when missing.
fetch() {
  local f
  f=$(ls "$debs/$1"_*.deb 2>/dev/null | head -n1 || true)
  if [ -z "$f" ]; then
    (cd "$debs" && apt-get download "$1" >>"$log" 2>&1) || { echo "cannot download $1 (see $log)" >&2; return 1; }
    f=$(ls "$debs/$1"_*.deb | head -n1)
  fi
  echo "$f"
}

# The packages Pkg depends on that are not installed: of each group of
# alternatives, none when one is installed, else the first real one.
missing_depends() {
  apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances "$1" 2>/dev/null |
    awk '/^ *\|?(Pre)?Depends:/ { alt = ($1 ~ /^\|/); sub(/^ *\|?(Pre)?Depends: */, ""); print (alt ? "|" : " ") $0 }' |
    {
      group=()
      flush() {
        [ ${#group[@]} -gt 0 ] || return 0
        local p pick=""
        for p in "${group[@]}"; do installed "$p" && { group=(); return 0; }; done
        for p in "${group[@]}"; do
          case "$p" in "<"*) ;; *) pick="$p"; break ;; esac
        done
        if [ -n "$pick" ]; then echo "$pick"; fi
        group=()
      }
      while IFS= read -r line; do
        group+=("${line:1}")
        [ "${line:0:1}" = "|" ] || flush
      done
      flush
    }
}

# Shared objects conky still cannot find.
not_found() {
  LD_LIBRARY_PATH="$libpath" ldd "$root/usr/bin/conky" | awk '/not found/ { print $1 }' | sort -u
}

unpacked=()
candidates=()
unpack() {
  dpkg -x "$1" "$root"
  unpacked+=("$2")
  local d
  for d in $(missing_depends "$2"); do candidates+=("$d"); done
}

unpack "$(fetch conky-std)" conky-std
checked=" "
while :; do
  lost=$(not_found)
  [ -n "$lost" ] || break
  progress=0
  for c in "${candidates[@]}"; do
    case "$checked" in *" $c "*) continue ;; esac
    checked="$checked$c "
    deb=$(fetch "$c") || continue
    contents=$(dpkg -c "$deb" | sed 's/ -> .*//' | awk '{ print $NF }')
    for so in $lost; do
      if grep -q "/$so\$" <<<"$contents"; then
        unpack "$deb" "$c"
        progress=1
        break
      fi
    done
  done
  if [ $progress -eq 0 ]; then
    echo "conky still lacks: $lost" >&2
    exit 1
  fi
done

cat >"$runner" <<EOF
#!/bin/sh
# conky-std unpacked by fetch-conky.sh: ${unpacked[*]}
LD_LIBRARY_PATH="$libpath\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "$root/usr/bin/conky" "\$@"
EOF
chmod +x "$runner"
"$runner" --version >/dev/null
echo "$runner"
