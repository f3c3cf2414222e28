#!/usr/bin/env bash
# Checks the manual page and the bash completion against the tool's own help: every subcommand
# of `mesk --help` and every option of it and of each subcommand's --help is described in the
# page (options in their subcommand's section) and completed by the script, and neither names
# an option the tool does not have. The page must also format without warnings.
#   check_help.sh MESK MAN_PAGE COMPLETION
set -euo pipefail
mesk=$1 page=$2 completion=$3
failures=0
fail() {
    echo "check_help: $*" >&2
    failures=$((failures + 1))
}

# The names in a help text's section ("Options:", "Subcommands:"), one a line.
section_names() {
    awk -v section="$1" '$0 == section { on = 1; next } /^[^ ]/ { on = 0 }
        on && /^  [^ ]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}
help_of() { "$mesk" "$@" --help; }

# The page as plain text with "\-" as "-", and the part of it that describes one subcommand.
text=$(sed 's/\\-/-/g' "$page")
page_section() {
    awk -v heading=".SS \"mesk $1 " 'index($0, heading) == 1 { on = 1; next }
        /^\.S[SH]/ { on = 0 } on'  <<<"$text"
}
# The options a page section describes: those on the tag line after each .TP.
options_described() {
    awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
        { grep -oE -- '--?[a-z][a-z-]*' || true; } | sort -u
}

# What the completion offers after the words given.
complete_words() {
    (
        # shellcheck source=/dev/null
        source "$completion"
        COMP_WORDS=(mesk "$@")
        COMP_CWORD=$#
        _mesk
        printf '%s\n' "${COMPREPLY[@]}"
    )
}

commands=$(help_of | section_names "Subcommands:")
[ -n "$commands" ] || fail "no subcommands found in mesk --help"
offered=$(complete_words "")
for command in $commands; do
    grep -q "^\.SS \"mesk $command " <<<"$text" || fail "page: no section for $command"
    grep -qx -- "$command" <<<"$offered" || fail "completion: does not offer $command"
done

# The main command's options, then each subcommand's.
check_options() {
    local command=$1 help_options section described offered option
    help_options=$(help_of ${command:+"$command"} | section_names "Options:" | sort -u)
    [ -n "$help_options" ] || fail "no options found in the help of '${command:-mesk}'"
    if [ -z "$command" ]; then
        section=$main_section
    else
        section=$(page_section "$command")
    fi
    offered=$(complete_words ${command:+"$command"} - | sort -u)
    described=$(options_described <<<"$section")
    for option in $help_options; do
        # -h and --help are described once, for the main command and every subcommand.
        if [ -n "$command" ] && { [ "$option" = -h ] || [ "$option" = --help ]; }; then
            grep -qx -- "$option" <<<"$(options_described <<<"$main_section")" ||
                fail "page: lacks $option"
        else
            grep -qx -- "$option" <<<"$described" || fail "page: ${command:-mesk} lacks $option"
        fi
        grep -qx -- "$option" <<<"$offered" || fail "completion: ${command:-mesk} lacks $option"
    done
    for option in $described $offered; do
        grep -qx -- "$option" <<<"$help_options" ||
            fail "${command:-mesk} has no option $option, which the page or completion names"
    done
}
main_section=$(awk '/^\.SH OPTIONS/ { on = 1; next } /^\.S[SH]/ { on = 0 } on' <<<"$text")
check_options ""
for command in $commands; do check_options "$command"; done

if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1 || true)
    [ -z "$warnings" ] || fail "page: groff warns: $warnings"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check_help: page and completion cover $(wc -w <<<"$commands") subcommands and their options"
