#!/usr/bin/env bash
# Regenerates committed tables from their scripts (tools/README.md lists them):
#   tools/regenerate.sh NAME...      one or more scripts, by name without .py
#                                    (tools/regenerate.sh gamma_reference)
#   tools/regenerate.sh generators   every script of tools/generators
#   tools/regenerate.sh oracles      every script of tools/oracles
#   tools/regenerate.sh all          both (hours: the Tweedie scripts are slow)
#   tools/regenerate.sh --list       the names
# Each script writes its file in place; `git diff` then shows what changed.
# Installs the Debian packages the scripts need first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

names() {
  local dir
  for dir in "$@"; do
    for f in tools/"$dir"/*.py; do basename "$f" .py; done
  done
}

if [ $# -eq 0 ]; then
  sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
if [ "$1" = --list ]; then
  echo "generators: $(names generators | tr '\n' ' ')"
  echo "oracles: $(names oracles | tr '\n' ' ')"
  exit 0
fi

selected=()
for arg in "$@"; do
  case "$arg" in
    all) mapfile -t -O "${#selected[@]}" selected < <(names generators oracles) ;;
    generators|oracles) mapfile -t -O "${#selected[@]}" selected < <(names "$arg") ;;
    *)
      if [ -f "tools/generators/$arg.py" ] || [ -f "tools/oracles/$arg.py" ]; then
        selected+=("$arg")
      else
        echo "regenerate.sh: no script $arg (tools/regenerate.sh --list names them)" >&2
        exit 2
      fi
      ;;
  esac
done

source tools/ensure-packages.sh
ensure_packages python3 python3-mpmath python3-numpy python3-scipy libicu72

for name in "${selected[@]}"; do
  script=tools/generators/$name.py
  [ -f "$script" ] || script=tools/oracles/$name.py
  echo "== $script" >&2
  start=$SECONDS
  case "$name" in
    # The case tables go to standard output.
    gen_case_tables) /usr/bin/python3 "$script" > host/case_tables.cpp ;;
    *) /usr/bin/python3 "$script" ;;
  esac
  echo "== $script: $((SECONDS - start)) s" >&2
done
