#!/bin/sh
# Prints the texts of the program's messages as the source spells them, one
# a line, in C order: every string literal of each MSG_ declaration,
# adjacent literals joined, escapes kept as written (C notation, \n for a
# line feed). The checks of the README and of the man page compare against
# these.
#
# usage: messages.sh src/core/messages.h
set -eu

awk '
    /constexpr char MSG_/ { text = ""; collecting = 1 }
    collecting { text = text $0 }
    collecting && /;[ \t]*$/ {
        out = ""; inside = 0
        for (i = 1; i <= length(text); i++) {
            c = substr(text, i, 1)
            if (!inside) { if (c == "\"") inside = 1; continue }
            if (c == "\\") { out = out c substr(text, i + 1, 1); i++; continue }
            if (c == "\"") { inside = 0; continue }
            out = out c
        }
        print out
        collecting = 0
    }
' "$1" | LC_ALL=C sort
