#!/usr/bin/env bash
# The command line's manual page has a subsection for every command that `tarnwick-cli --help`
# lists, showing every option that `tarnwick-cli COMMAND --help` lists, and shows the options of
# `tarnwick-cli --help`; so a new command or option cannot go undocumented.
# Usage: check_cli_man_page.sh TARNWICK_CLI MAN_PAGE
set -euo pipefail
cli=$1
page=$2

# The page as a reader sees it: one long line per paragraph, no hyphenation, no bold or underline.
# Section headings start in the first column, subsection headings after three spaces.
rendered=$(groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou "$page")
missing=0

# The option names in a --help text: "  -o, --output <FILE>  ..." gives -o and --output.
options_of() {
  sed -n '/^Options:/,/^$/p' <<<"$1" | grep -oE '^ +-[^ ]+(, --[^ ]+)?' | tr ',' '\n' | tr -d ' '
}

# The lines of the subsection whose heading starts with the command's name.
subsection_of() {
  awk -v name="$1" '
    /^[^ ]/ || /^   [^ ]/ { inside = ($1 == name && /^   [^ ]/) }
    inside' <<<"$rendered"
}

# Options that several commands share are shown once, in a subsection such as "Volume options
# of bin and img"; it counts for each command it names.
shared_subsections_of() {
  awk -v name="$1" '
    /^[^ ]/ || /^   [^ ]/ { inside = (/^   [^ ]/ && / options of / && index($0 " ", " " name " ")) }
    inside' <<<"$rendered"
}

# An option, as a whole word: "-o" is not found inside "--output".
expect_option() {
  if ! grep -qE -- "(^|[^[:alnum:]-])$1([^[:alnum:]-]|$)" <<<"$2"; then
    echo "the manual page does not show the option $1 $3"
    missing=1
  fi
}

overview=$("$cli" --help)
# A command's row starts two spaces in; its wrapped description continues further in.
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$overview" | awk '/^  [^ ]/ { print $1 }')
if [ -z "$commands" ]; then
  echo "no commands found in the output of $cli --help"
  exit 1
fi
for option in $(options_of "$overview"); do
  expect_option "$option" "$rendered" "of tarnwick-cli --help"
done
for command in $commands; do
  section=$(subsection_of "$command")
  if [ -z "$section" ]; then
    echo "the manual page has no subsection for the command $command"
    missing=1
    continue
  fi
  section+=$'\n'$(shared_subsections_of "$command")
  for option in $(options_of "$("$cli" "$command" --help)"); do
    case $option in
      -h|--help|--help-all) expect_option "$option" "$rendered" "of tarnwick-cli $command --help" ;;
      *) expect_option "$option" "$section" "in the subsection of $command" ;;
    esac
  done
done
exit "$missing"
