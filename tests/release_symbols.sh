#!/usr/bin/env bash
# A shipped program holds nothing of the tests: no simulator, test control or
# fault injection (no symbol that the tests' support library defines), none of
# the layer's counts that only tests ask for, and no switch that only a test or
# a benchmark sets in the environment. Reads the program's symbol table and its
# strings.
#
#   release_symbols.sh PROGRAM SUPPORT_LIBRARY...
set -euo pipefail
program=${1:?usage: release_symbols.sh PROGRAM SUPPORT_LIBRARY...}
shift
[ $# -gt 0 ] || { echo "release_symbols.sh: no support library named" >&2; exit 1; }
for tool in nm strings; do
  command -v "$tool" >/dev/null || { echo "release_symbols.sh: $tool (binutils) is missing" >&2; exit 1; }
done
symbols=$(nm -C "$program" | sed 's/^[0-9a-f ]* [A-Za-z] //' | sort -u)

# nm read a real symbol table: the layer's Linux implementations are in it.
for wanted in 'layer::LinuxClock()' 'layer::LinuxCapabilities()' 'layer::LinuxSockets()'; do
  grep -qxF "$wanted" <<<"$symbols" || { echo "release_symbols.sh: $wanted not found in $program" >&2; exit 1; }
done

fail=0
# Every function and object the tests' support libraries define (strong
# definitions; inline and template code they share with the program is weak).
support=$(nm -C --defined-only "$@" 2>/dev/null | awk '$2 ~ /^[TDBR]$/' | sed 's/^[0-9a-f]* [A-Za-z] //' | sort -u)
[ -n "$support" ] || { echo "release_symbols.sh: no symbol read from $*" >&2; exit 1; }
if found=$(comm -12 <(echo "$support") <(echo "$symbols")) && [ -n "$found" ]; then
  echo "release_symbols.sh: test support in $program:" >&2
  echo "$found" >&2
  fail=1
fi

# What the layer keeps for tests only: the handle table's count (inline, so in
# a binary only where called); the session bus's service state as one global
# (TheService), through which its tests once changed the allowed user in the
# program itself; the test doubles by name, should one ever be compiled in from
# elsewhere.
hooks='layer::HandleTable::Count\(|TheService\(|testing_support::|Simulated[A-Z]|Fake[A-Z]|ControlledSockets'
if found=$(grep -E "$hooks" <<<"$symbols"); then
  echo "release_symbols.sh: test hooks in $program:" >&2
  echo "$found" >&2
  fail=1
fi

# Environment switches: the program reads no variable of its own, so any
# VELMORA_ name in it is one of the tests' and benchmarks' (the virtual clock's,
# the contract tables', the sandbox's...).
if found=$(strings "$program" | grep -E 'VELMORA_[A-Z0-9_]+'); then
  echo "release_symbols.sh: test switches in $program:" >&2
  echo "$found" >&2
  fail=1
fi
[ "$fail" = 0 ] || exit 1
echo "nothing of the tests among the $(wc -l <<<"$symbols") symbols of $program ($(wc -l <<<"$support") of the tests' support checked)"
