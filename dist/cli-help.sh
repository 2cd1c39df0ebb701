#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# velmor-cli's whole help for help2man: the program's own, then each command's under a
# heading of its own, so that the manual page lists every command and every option.
# The program is $VELMOR_CLI.
set -eu
case ${1:-} in
--version) exec "$VELMOR_CLI" --version ;;
--help)
  # The summary of the commands gives way to their own sections.
  "$VELMOR_CLI" --help | sed '/^Commands:$/,/^$/d'
  for command in $("$VELMOR_CLI" --help | sed -n 's/^  velmor-cli \([a-z]*\).*/\1/p'); do
    printf '\nCommand %s:\n' "$command"
    # Each usage line and each "NAME: ..." list a paragraph of its own; a line indented deeper
    # than an option's carries on the line above (help2man would otherwise start a new
    # paragraph inside a sentence).
    "$VELMOR_CLI" "$command" --help | awk '
      function flush() { if (held != "") print held; held = "" }
      NR == 1 && sub(/^Usage: /, "  ") { held = $0; next }
      /^ +velmor-cli / { flush(); print ""; sub(/^ +/, "  "); held = $0; next }
      /^    +[^ ]/ && held != "" { sub(/^ +/, " "); held = held $0; next }
      /^[A-Z]+: / { flush(); print ""; held = $0; listed = 1; next }
      { flush(); if (listed && $0 != "") print ""; listed = 0; held = $0 }
      END { flush() }'
  done
  ;;
*) exit 2 ;;
esac
