#!/usr/bin/env bash
# The contract rows of several runs side by side, from the file the runs append
# to (VELMORA_CONTRACT_RESULTS): one line per row, one column per
# implementation, each cell "result / last error", marked "FAIL" where the row
# failed there, "-" where that implementation has no outcome for the row.
#
#   side_by_side.sh RESULTS.tsv
set -euo pipefail
results=${1:?usage: side_by_side.sh RESULTS.tsv}
awk -F'\t' '
  !($1 in seen) { seen[$1] = 1; impls[++n] = $1 }
  { key = $2 "\t" $3
    if (!(key in known)) { known[key] = 1; rows[++m] = key }
    cell[key, $1] = $4 " / " $5 ($6 == "pass" ? "" : " FAIL") }
  END {
    printf "%s\t%s", "area", "row"
    for (i = 1; i <= n; ++i) printf "\t%s", impls[i]
    printf "\n"
    for (r = 1; r <= m; ++r) {
      printf "%s", rows[r]
      for (i = 1; i <= n; ++i) printf "\t%s", ((rows[r], impls[i]) in cell) ? cell[rows[r], impls[i]] : "-"
      printf "\n"
    }
  }' "$results"
