#!/usr/bin/env bash
# Installs what the project needs to build and test on a Debian 12 machine.
# Idempotent: a second run finds everything in place and returns in a second.
#  - Debian packages (compiler tools, zlib, libzip, Xvfb, Mesa's Vulkan driver,
#    ImageMagick for the picture exchange tests, iproute2 for the network
#    test between two network namespaces, and the headers SDL3 builds
#    against), and python3 when none is on the path;
#  - SDL3 3.2.x, built from Debian 13's source package into a fixed prefix
#    outside the checkout, with a version stamp so that it is built only once.
# The system's apt configuration is left untouched: the source package comes
# through a private source list in a scratch folder.
set -euo pipefail

SDL3_PREFIX="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}"
SDL3_STAMP="$SDL3_PREFIX/.qorvane-sdl3-stamp"
SDL3_WANT="3.2"

log() { printf 'setup: %s\n' "$*" >&2; }

# Several checkouts on one machine may run the set-up at once: one at a time.
exec 9>"${TMPDIR:-/tmp}/qorvane-setup.lock"
flock 9

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

PACKAGES=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libzip-dev xvfb x11-apps mesa-vulkan-drivers libvulkan-dev
    glslang-tools spirv-tools ccache dpkg-dev imagemagick iproute2
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev
    libxfixes-dev libxkbcommon-dev libasound2-dev libpulse-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# The ZIP interoperability tests write archives with Python's zipfile module;
# any python3 on the path serves.
if ! command -v python3 >/dev/null 2>&1; then
    missing+=(python3)
fi
if [ ${#missing[@]} -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # A new machine has no package lists yet; an old list may miss packages.
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f "$SDL3_STAMP" ] && grep -q "^$SDL3_WANT" "$SDL3_STAMP"; then
    exit 0
fi

log "building SDL3 $SDL3_WANT from Debian 13's source package (a few minutes, once)"
scratch="$(mktemp -d /tmp/qorvane-sdl3.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/lists/partial" "$scratch/src"
# apt downloads as its own unprivileged user: let it into the scratch folder.
chmod -R a+rwX "$scratch"

# The machine's own Debian mirror, read from its apt sources.
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror="$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /debian\/?$/ && $i !~ /security/) { print $i; exit } }' "$f")"
    [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror="$(awk '$1 == "deb" && $2 !~ /security/ && $2 ~ /debian\/?$/ { print $2; exit }' /etc/apt/sources.list)"
fi
[ -n "$mirror" ] || { log "no Debian mirror found in the apt sources"; exit 1; }

cat > "$scratch/trixie.sources" <<SRC
Types: deb-src
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC

apt_private=(-o "Dir::Etc::SourceList=$scratch/trixie.sources" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$scratch/lists")
as_root apt-get "${apt_private[@]}" update -qq
(cd "$scratch/src" && apt-get "${apt_private[@]}" source --download-only libsdl3 >/dev/null)
orig="$(ls "$scratch"/src/libsdl3_*.orig.tar.* | head -n 1)"
[ -n "$orig" ] || { log "the libsdl3 source package has no upstream tarball"; exit 1; }
tar -xf "$orig" -C "$scratch/src"
srcdir="$(find "$scratch/src" -maxdepth 1 -mindepth 1 -type d -iname 'sdl*' | head -n 1)"
version="$(basename "$orig" | sed -E 's/^libsdl3_([0-9.]+).*/\1/')"
case "$version" in
    "$SDL3_WANT".*) ;;
    *) log "libsdl3 source is version $version, expected $SDL3_WANT.x"; exit 1 ;;
esac

cmake -S "$srcdir" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$SDL3_PREFIX" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
      -DSDL_TEST_LIBRARY=OFF -DSDL_STATIC=OFF -DSDL_SHARED=ON >/dev/null
cmake --build "$scratch/build" -j "$(nproc)" >/dev/null
as_root cmake --install "$scratch/build" >/dev/null
echo "$version" | as_root tee "$SDL3_STAMP" >/dev/null
log "SDL3 $version installed in $SDL3_PREFIX"
