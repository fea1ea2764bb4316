#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quiet when
# everything is already present; run as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qtbase5-dev qtbase5-private-dev qtbase5-dev-tools qttools5-dev-tools qttools5-dev qttranslations5-l10n
  qtmultimedia5-dev libqt5multimedia5-plugins libqt5charts5-dev
  libqt5opengl5-dev libqt5svg5-dev libqt5sql5-sqlite qtkeychain-qt5-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libqcustomplot-dev zlib1g-dev liblz4-dev ffmpeg
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-xserver-utils libgl1-mesa-dri libgl1-mesa-dev libegl1 mesa-utils glslang-tools
  p7zip-full fonts-noto-cjk fonts-dejavu-core iproute2 jq python3-ezdxf sqlite3 libxml2-utils
  libpulse-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-pulseaudio
  ffmpeg sox libfftw3-dev pulseaudio pulseaudio-utils glslang-tools
  clang libfuzzer-14-dev openssl libssl-dev
  tshark dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark's wireshark-common asks whether non-root users may capture: no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
