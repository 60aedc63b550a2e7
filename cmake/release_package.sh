#!/bin/sh
# Makes the Debian package of one build with cpack and puts it in a folder
# of packages: the release's step for each architecture (release.cmake).
# cpack stamps the last commit's time (SOURCE_DATE_EPOCH, set by the
# package's CPACK_PROJECT_CONFIG_FILE), and takes the modes of the package's
# own members (debian-binary, control.tar.gz, data.tar.gz) from the files it
# writes: the umask is therefore set here, so that they are rw-r--r-- always.
#
# usage: release_package.sh <cpack> <build directory> <packages directory>
set -eu

cpack=$1
build=$2
packages=$3

umask 0022
cd "$build"
rm -f ./*.deb
"$cpack" -G DEB
set -- ./*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "release_package.sh: cpack made no single package in $build" >&2
    exit 1
fi
mkdir -p "$packages"
cp "$1" "$packages/"
