#!/usr/bin/env bash
# Builds the two Debian packages from one release build and checks them with lintian:
#   build/package/packages/elvane_VERSION_ARCH.deb         the desktop program
#   build/package/packages/elvane-server_VERSION_ARCH.deb  the local server and its user unit
# Install both with  apt-get install ./build/package/packages/*.deb
# scripts/check-packages.sh then tries them in a fresh Debian 12 root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
# The build's own needs, and the packaging tools: dpkg-shlibdeps (dependencies from the linked
# libraries), help2man (the server's man page), and the checkers.
bash scripts/install-deps.sh dpkg-dev help2man lintian appstream desktop-file-utils

build=build/package
umask 022  # the packages' files and folders get the usual modes

# Debian's build flags with every hardening option; the compiler maps the source folder away, so
# no installed file names it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Warnings stay errors in the test build (scripts/test.sh); Debian's flags must not turn a new
# compiler's warning into a failed package here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DELVANE_PACKAGING=ON -DELVANE_BUILD_TESTS=OFF -DELVANE_BUILD_BENCHMARKS=OFF -DELVANE_WERROR=OFF \
  -DELVANE_DEV_ASSETS=OFF \
  "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -f "$build"/packages/*.deb
(cd "$build" && cpack -G DEB)

shopt -s nullglob
debs=("$build"/packages/*.deb)
if [ "${#debs[@]}" -ne 2 ]; then
  echo "package: expected two packages in $build/packages, found ${#debs[@]}." >&2
  exit 1
fi

# The metadata as desktops and app stores read it.
desktop-file-validate "$build/packaging/elvane.desktop"
appstreamcli validate --no-net --pedantic assets/app.elvane.desktop.metainfo.xml

# lintian: any error fails the packaging; warnings and notes are shown.
lintian --info --display-info --fail-on error "${debs[@]}"

echo "package: built"
printf '  %s\n' "${debs[@]}"
