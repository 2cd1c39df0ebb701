# SPDX-License-Identifier: GPL-3.0-or-later
# Tab completion of velmor-cli for bash, loaded on demand by bash-completion.
# Global options come before the command, the command's own options after it (velmor-cli
# parses them in that order); a file is offered by the suffix the program writes or reads.

_velmor_cli_words() { # candidates, each quoted for the command line, that start with $cur
  local w q
  for w in "$@"; do
    printf -v q '%q' "$w"
    [[ $w == "$cur"* || $q == "$cur"* ]] && COMPREPLY+=("$q")
  done
}

# Type names and tube labels from the library of the folder velmor-cli would work in (the
# starter set's types while it holds none), as the program itself lists them.
_velmor_cli_library() { # types|labels|recipes
  local program=${words[0]} dir="" i where=()
  for ((i = 1; i < cword; i++)); do
    [[ ${words[i]} == --dir ]] && dir=${words[i + 1]}
    [[ ${words[i]} == --library ]] && where=(--library "${words[i + 1]}")
  done
  dir=${dir:-.}
  [[ $dir == "~"* ]] && dir=$HOME${dir:1} # the one expansion a folder typed here needs
  command -v "$program" >/dev/null 2>&1 || return
  if [[ $1 == types ]]; then
    "$program" --dir "$dir" "${where[@]}" library types 2>/dev/null
  elif [[ $1 == recipes ]]; then
    "$program" --dir "$dir" "${where[@]}" library recipes 2>/dev/null | cut -f1
  else
    "$program" --dir "$dir" "${where[@]}" library list 2>/dev/null | cut -f1
  fi
}

_velmor_cli() {
  local cur prev words cword
  _init_completion || return

  # The command is the first word that is neither a global option nor its value.
  local i command="" at=0
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --dir | --port | --device | --library | --bench) ((i++)) ;;
      -*) ;;
      *) command=${words[i]} at=$i && break ;;
    esac
  done

  if [[ -z $command ]]; then
    case $prev in
      --dir) _filedir -d; return ;;
      --device | --library) _filedir; return ;;
      --bench) return ;;
      --port) _velmor_cli_words 1 2 3 4 5 6 7 8 9 10; return ;;
    esac
    if [[ $cur == -* ]]; then
      _velmor_cli_words --dir --port --device --library --bench --json --help --version
    else
      _velmor_cli_words ping trace quick fit library design match
    fi
    return
  fi

  # What each command takes: options with a value, options without, and its one file.
  local valued flags positional choices=""
  case $command in
    ping) valued="" flags="--help" positional="" ;;
    trace)
      valued="--csv --quantity --block --list --matrix --png --size --title --type --label --notes --warmup"
      flags="--keep-heater --keep --help" positional=vms ;;
    quick)
      valued="--label --type --notes --warmup --recipe --life-heater"
      flags="--triode --pentode --repeat --reference --keep --at-current --life --help" positional=vms ;;
    fit) valued="--kind --positive --spice --name" flags="--help" positional=vmd ;;
    library)
      valued="--type --csv --pdf" flags="--help" positional=""
      # The subcommand first; a report's label is a tube's, and so are labels' without --group.
      if ((cword == at + 1)); then
        _velmor_cli_words labels list export report stock types recipes history sync copy
        return
      fi
      [[ ${words[at + 1]} == copy ]] && valued="--from --to"
      if [[ ${words[at + 1]} == labels ]]; then
        valued="--type --pdf --layout" flags="--group --help"
        if [[ $cur != -* && $prev != --* && " ${words[*]:at+1:cword-at-1} " != *" --group "* ]]; then
          local labels
          mapfile -t labels < <(_velmor_cli_library labels)
          _velmor_cli_words "${labels[@]}"
          return
        fi
      fi
      [[ ${words[at + 1]} == history ]] && valued="--recipe"
      if [[ ${words[at + 1]} =~ ^(report|history)$ && ${words[cword - 1]} == "${words[at + 1]}" && $cur != -* ]]; then
        local labels
        mapfile -t labels < <(_velmor_cli_library labels)
        _velmor_cli_words "${labels[@]}"
        return
      fi ;;
    design)
      valued="--type --model --family --bplus --ra --rk --bias --rl --vs --primary --primary-dc --raa --vin-peak --rs --rg"
      flags="--bypassed --help" positional="" choices="common-cathode cathode-follower single-ended push-pull" ;;
    match)
      valued="--type --tol-ia --tol-gm --tol-is --tol-curve --region --load-line --mate --count --report --recipe"
      flags="--pairs --quads --leave-out-unbalanced --label-groups --reserve --help" positional="" ;;
    *) return ;;
  esac

  case $prev in
    --matrix | --list | --block) _filedir vmd; return ;;
    --csv) _filedir csv; return ;;
    --png) _filedir png; return ;;
    --spice) _filedir inc; return ;;
    --family | --positive) _filedir vmd; return ;;
    --pdf | --report) _filedir pdf; return ;;
    --from | --to) _filedir sqlite; return ;;
    --layout) _velmor_cli_words a4-24 roll-62; return ;;
    --quantity)
      _velmor_cli_words Ia Is "fitted Ia" "dIa/dV" "dV/dIa" "Ia stored" "Is stored"
      return ;;
    --kind) _velmor_cli_words koren-triode koren-pentode cohen-helie-triode grid-triode; return ;;
    --warmup) _velmor_cli_words auto 0; return ;;
    --type)
      local types
      mapfile -t types < <(_velmor_cli_library types)
      _velmor_cli_words "${types[@]}"
      return ;;
    --recipe)
      local recipes
      mapfile -t recipes < <(_velmor_cli_library recipes)
      _velmor_cli_words "${recipes[@]}"
      return ;;
    --mate)
      local labels
      mapfile -t labels < <(_velmor_cli_library labels)
      _velmor_cli_words "${labels[@]}"
      return ;;
    --title | --size | --label | --name | --notes | --model | --bplus | --ra | --rk | --bias | --rl | --vs | \
      --primary | --primary-dc | --raa | --vin-peak | --rs | --rg | --tol-ia | --tol-gm | --tol-curve | --tol-is | --region | \
      --load-line | --count) return ;;
  esac

  # Options not yet given, and the file until it is there.
  local given=0 w unused=()
  for ((i = at + 1; i < cword; i++)); do
    w=${words[i]}
    if [[ " $valued " == *" $w "* ]]; then
      ((i++))
    elif [[ $w != -* ]]; then
      given=1
    fi
  done
  for w in $valued $flags; do
    [[ " ${words[*]:at+1:cword-at-1} " == *" $w "* ]] || unused+=("$w")
  done
  if [[ -n $choices && $given == 0 && $cur != -* ]]; then
    _velmor_cli_words $choices
  elif [[ $cur == -* || -z $positional || $given == 1 ]]; then
    _velmor_cli_words "${unused[@]}"
  else
    _filedir "$positional"
  fi
}
complete -F _velmor_cli velmor-cli
