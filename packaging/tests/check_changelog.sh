#!/usr/bin/env bash
# The newest entry of debian/changelog names the project's version and its release date, which
# the metadata and the manual pages carry: a new version changes all of them together.
# Usage: check_changelog.sh DPKG_PARSECHANGELOG CHANGELOG VERSION RELEASE_DATE
set -euo pipefail
parse=$1
changelog=$2
version=$3
release_date=$4

failed=0
logged_version=$("$parse" -l "$changelog" -S Version)
if [ "$logged_version" != "$version" ]; then
  echo "debian/changelog's newest version is $logged_version, the project's is $version"
  failed=1
fi
logged_date=$(date -u -d "$("$parse" -l "$changelog" -S Date)" +%F)
if [ "$logged_date" != "$release_date" ]; then
  echo "debian/changelog dates $version $logged_date, the project's release date is $release_date"
  failed=1
fi
exit "$failed"
