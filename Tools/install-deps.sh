#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Quiet when everything is already there. Run as root (or with sudo available).
set -euo pipefail

packages=(
  # toolchain and build; python3 runs the binding generator at build time
  g++ cmake ninja-build ccache pkg-config python3
  # lld links the large test executables several times faster than the default linker
  lld
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # web streams (LZMA) and download-cache names (SHA-1); xz-utils for the decompression benchmark
  liblzma-dev libssl-dev xz-utils
  # scripting runtime: libmonosgen-2.0 to link the player's runtime library against, mcs for the
  # managed assemblies; mono-mcs brings the runtime and the class library (mono/4.5/mscorlib.dll)
  mono-mcs mono-runtime libmonosgen-2.0-dev
  # the game window, its events and display modes; Xvfb (with xauth and xdotool) gives the
  # window tests a display of their own; the window system's message box (the error dialog of a
  # failed start) is drawn with the X server's core fonts, which a bare Xvfb lacks
  libsdl2-dev xvfb xauth xdotool xfonts-base
  # OpenGL from Mesa (llvmpipe renders the test pictures), EGL for headless contexts; PNG and
  # zlib for screenshots
  libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libgl-dev libegl-dev libpng-dev zlib1g-dev
  # JPEG decoding of images; the DXT encoder that compresses textures
  libjpeg-dev libstb-dev
  # the physics SDK layer: Bullet's collision library cooks and makes the collision meshes
  libbullet-dev
  # the sound system: SDL2 plays (already above), Ogg Vorbis, MPEG audio and tracker-module decoders;
  # LAME lets the tests encode their own MP3 fixtures (libvorbis-dev brings the Vorbis encoder too)
  libvorbis-dev libmpg123-dev libopenmpt-dev libmp3lame-dev
  # movie textures: Ogg Theora video and Vorbis sound (the tests write their movies with the encoders)
  libogg-dev libtheora-dev
  # the configuration dialog's text: FreeType renders the sans-serif face fontconfig finds (DejaVu)
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # the network peer layer: ENet carries the packets, libsodium seals those of secured connections
  libenet-dev libsodium-dev
  # web requests: libcurl over OpenSSL and the system's certificate authorities; openssl makes the
  # tests' certificates, curl is the download benchmark's baseline
  libcurl4-openssl-dev ca-certificates openssl curl
)
if [[ "${QUARN_FUZZ:-0}" == "1" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
