#!/usr/bin/env bash
# Builds the Debian package pellmargate_VERSION_amd64.deb and copies it into the repository's
# folder. Without an argument from a release build in build-package/ (its tests are not built);
# with a build folder, from that folder as it is configured (the test command packages its
# normal build). The binaries are stripped in the package either way.
#   scripts/package.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

folder=${1:-}
if [ -z "$folder" ]; then
  scripts/install-deps.sh
  folder=build-package
  # Debian's hardening flags: stack protector, fortified functions, read-only relocations bound
  # at start-up.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
fi
cmake --build "$folder" --parallel "$(nproc)"
rm -f "$folder"/pellmargate_*.deb
(cd "$folder" && cpack -G DEB)
package=$(ls "$folder"/pellmargate_*_amd64.deb)
cp "$package" .
echo "Built $(basename "$package")"
