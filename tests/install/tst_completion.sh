#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# velmor-cli's Tab completion, as bash-completion loads it: each case is a command line typed
# up to the cursor and what a Tab offers there (sorted, between commas), in a folder with one
# file of each kind.
set -euo pipefail
completion=$(readlink -f "$1") work=$2
# The program, for the names it lists (types, labels), found as a user's shell finds it.
if [ -n "${3:-}" ]; then PATH=$(dirname "$(readlink -f "$3")"):$PATH; fi
starter=$(velmor-cli --dir / library types 2>/dev/null | LC_ALL=C sort | paste -sd , || true)
[ -n "$starter" ] || { echo "FAIL: velmor-cli lists no tube types"; exit 1; }

completions=/usr/share/bash-completion/bash_completion
[ -f "$completions" ] || { echo "FAIL: bash-completion is not installed"; exit 1; }
rm -rf "$work"
mkdir -p "$work/sub"
cd "$work"
touch a.vms b.vmd c.csv d.png e.inc f.txt "g h.vms"

cases=(
  'velmor-cli |design,fit,library,match,ping,quick,trace'
  'velmor-cli -|--bench,--device,--dir,--help,--json,--library,--port,--version'
  'velmor-cli --library lib.sqlite --bench B2 qu|quick'
  'velmor-cli --dir |sub'
  'velmor-cli --port 1|1,10'
  'velmor-cli --json --port 2 tr|trace'
  'velmor-cli trace |a.vms,g h.vms,sub'
  'velmor-cli trace a.vms --m|--matrix'
  'velmor-cli trace a.vms --matrix |b.vmd,sub'
  'velmor-cli trace a.vms --list |b.vmd,sub'
  'velmor-cli trace a.vms --csv |c.csv,sub'
  'velmor-cli trace a.vms --png |d.png,sub'
  'velmor-cli trace a.vms --quantity fitted|fitted\ Ia'
  'velmor-cli trace a.vms --quantity I|Ia,Ia\ stored,Is,Is\ stored'
  'velmor-cli trace a.vms --title |'
  'velmor-cli trace a.vms --csv x.csv --png x.png --keep-heater --|--block,--help,--keep,--label,--list,--matrix,--notes,--quantity,--size,--title,--type,--warmup'
  'velmor-cli trace --csv x.csv |a.vms,g h.vms,sub'
  'velmor-cli --dir sub quick |a.vms,g h.vms,sub'
  'velmor-cli quick a.vms -|--at-current,--help,--keep,--label,--life,--life-heater,--notes,--pentode,--recipe,--reference,--repeat,--triode,--type,--warmup'
  'velmor-cli quick a.vms |--at-current,--help,--keep,--label,--life,--life-heater,--notes,--pentode,--recipe,--reference,--repeat,--triode,--type,--warmup'
  'velmor-cli quick a.vms --warmup |0,auto'
  "velmor-cli quick a.vms --type |$starter"
  'velmor-cli quick a.vms --type 12A|12AT7,12AU7,12AX7,12AY7'
  'velmor-cli --dir sub trace a.vms --type EL8|EL84'
  'velmor-cli trace a.vms --size |'
  'velmor-cli library report |'
  'velmor-cli library |copy,export,history,labels,list,recipes,report,stock,sync,types'
  'velmor-cli library copy --|--from,--help,--to'
  'velmor-cli library labels A1 --|--group,--help,--layout,--pdf,--type'
  'velmor-cli library labels --group Q1 --layout |a4-24,roll-62'
  'velmor-cli match --type 12AX7 --pairs --report |sub'
  'velmor-cli library history --r|--recipe'
  'velmor-cli library report -|--csv,--help,--pdf,--type'
  'velmor-cli library export --csv |c.csv,sub'
  'velmor-cli design |cathode-follower,common-cathode,push-pull,single-ended'
  'velmor-cli design common-cathode --fam|--family'
  'velmor-cli design common-cathode --family |b.vmd,sub'
  'velmor-cli match --type 12AX7 --p|--pairs'
  'velmor-cli match --type 12AX7 --l|--label-groups,--leave-out-unbalanced,--load-line'
  'velmor-cli match --type 12AX7 --r|--recipe,--region,--report,--reserve'
  'velmor-cli fit |b.vmd,sub'
  'velmor-cli fit b.vmd --kind k|koren-pentode,koren-triode'
  'velmor-cli fit b.vmd --spice |e.inc,sub'
  'velmor-cli ping -|--help'
  'velmor-cli measure |'
)

failed=0
for c in "${cases[@]}"; do
  line=${c%%|*} want=${c#*|}
  got=$(
    # shellcheck disable=SC1090
    source "$completions"
    source "$completion"
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _velmor_cli velmor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ,
    true
  )
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' offers '$got', not '$want'"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "install.completion: ok"
exit $failed
