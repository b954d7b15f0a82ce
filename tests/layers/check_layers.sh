#!/usr/bin/env bash
# The folders are layers: each may include its own headers and those of the layers below it,
# and only the window's folder (and the icon generator, below) may include Qt. Fails with one
# line per include that breaks this.
# Usage: check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# What each folder may include, besides itself.
declare -A below=(
    [fat]=""
    [common]=""
    [trees]="fat common"
    [resources]="fat"
    [imaging]="trees fat common"
    [disk]="imaging trees fat common"
    [images]="disk imaging trees fat common"
    [cli]="images disk imaging trees fat common resources"
    [gui]="images disk imaging trees fat common resources"
)
# Folders written in plain C++: no Qt header may appear in them.
plain_folders="fat common trees imaging disk images cli resources"
# The icon generator draws the window's icon with Qt while the project builds: a program of its
# own, linked into none of the plain programs, so it alone in a plain folder may include Qt.
qt_generator=" resources/make_icon.cpp resources/IcoWriter.h resources/IcoWriter.cpp "

# Which folder a header of ours lives in, by its name (header names are unique in the tree).
declare -A home
for folder in "${!below[@]}"; do
    for header in "$folder"/*.h; do
        [ -e "$header" ] && home[$(basename "$header")]=$folder
    done
done

failures=0
for folder in "${!below[@]}"; do
    allowed=" $folder ${below[$folder]} "
    for source in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$source" ] || continue
        while IFS= read -r header; do
            owner=${home[$header]:-}
            if [ -n "$owner" ] && [[ "$allowed" != *" $owner "* ]]; then
                echo "$source includes $owner/$header, which is not below $folder/"
                failures=$((failures + 1))
            fi
        done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$source")
    done
done

for folder in $plain_folders; do
    for source in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$source" ] || continue
        if [[ "$qt_generator" == *" $source "* ]]; then
            continue
        fi
        while IFS= read -r line; do
            echo "$source:$line: Qt outside the window's folder"
            failures=$((failures + 1))
        done < <(grep -n '^#include <Q\|^#include "IcoWriter.h"' "$source" || true)
    done
done
# The plain benchmarks too; only the window's own benchmark reaches into the window.
while IFS= read -r line; do
    echo "$line: Qt outside the window's folder"
    failures=$((failures + 1))
done < <(grep -Hn '^#include <Q\|^#include "MainWindow.h"' bench/*.cpp | grep -v '^bench/WindowListingBench.cpp' || true)

# Each plain folder's code lives in the namespace named after it, so a name says where it is kept.
for folder in fat trees imaging disk images cli; do
    for header in "$folder"/*.h; do
        [ -e "$header" ] || continue
        if ! grep -q "^namespace $folder\(::[A-Za-z_:]*\)\? {" "$header"; then
            echo "$header declares nothing in namespace $folder"
            failures=$((failures + 1))
        fi
    done
done

[ "$failures" -eq 0 ] && echo "every folder includes only the layers below it"
[ "$failures" -eq 0 ]
