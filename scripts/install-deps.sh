#!/usr/bin/env bash
# Installs every Debian and npm package the build, the app and the tests need.
# Idempotent: when everything is present it asks no registry and finishes in about a second.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libboost1.81-dev
  libssl-dev libcurl4-openssl-dev ca-certificates nlohmann-json3-dev
  libsodium-dev libargon2-dev libbrotli-dev brotli libzip-dev unzip libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcups2-dev cups-daemon cups-client
  libavahi-client-dev avahi-daemon dbus iproute2
  xvfb xauth chromium minisign valgrind
  libreoffice-calc-nogui
)
BACKPORTS_PACKAGES=(libsqlcipher-dev)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${APT_PACKAGES[@]}" "${BACKPORTS_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Bookworm's own libsqlcipher-dev (3.4.1) is far too old; the 4.6 build lives in backports.
sqlcipher_ok() {
  pkg-config --exists 'sqlcipher >= 3.45' 2>/dev/null
}

ensure_backports_source() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  # Derive the entry from the machine's own Debian source, so no mirror host is written here.
  local line
  line=$(grep -rhs -E '^deb .* bookworm main' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | head -n 1 || true)
  if [ -n "$line" ]; then
    echo "${line/ bookworm / bookworm-backports }" | sudo_if_needed tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
    return
  fi
  local src
  src=$(grep -lrs -E '^Suites:.*\bbookworm\b' /etc/apt/sources.list.d/*.sources | head -n 1 || true)
  if [ -n "$src" ]; then
    local uri
    uri=$(awk '/^URIs:/{print $2; exit}' "$src")
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" \
      | sudo_if_needed tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  fi
}

if [ ${#missing[@]} -gt 0 ] || ! sqlcipher_ok; then
  export DEBIAN_FRONTEND=noninteractive
  ensure_backports_source
  sudo_if_needed apt-get update -q
  apt_missing=()
  for p in "${missing[@]}"; do
    case " ${BACKPORTS_PACKAGES[*]} " in *" $p "*) ;; *) apt_missing+=("$p") ;; esac
  done
  if [ ${#apt_missing[@]} -gt 0 ]; then
    sudo_if_needed apt-get install -y -q --no-install-recommends "${apt_missing[@]}"
  fi
  sudo_if_needed apt-get install -y -q --no-install-recommends -t bookworm-backports "${BACKPORTS_PACKAGES[@]}" sqlcipher
fi

if ! sqlcipher_ok; then
  echo "install-deps: SQLCipher >= 4.6 (SQLite >= 3.45) from bookworm-backports is required" >&2
  exit 1
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "install-deps: Node.js >= 20 and npm are required (Debian's nodejs and npm packages)" >&2
  exit 1
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "install-deps: Node.js >= 20 is required, found $(node --version)" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
npm_install() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.qiv-lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then
    return 0
  fi
  (cd "$dir" && npm ci --no-audit --no-fund)
  cp "$dir/package-lock.json" "$stamp"
}
npm_install "$here/apps/pos/ui"
npm_install "$here/e2e"
