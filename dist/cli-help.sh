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
    "$VELMOR_CLI" "$command" --help | sed 's/^Usage: /  /'
  done
  ;;
*) exit 2 ;;
esac
