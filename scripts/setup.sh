#!/bin/sh
# Installs what a make target needs when it is missing, and says what it
# installs:
#   scripts/setup.sh build   the compiler and CMake (make example)
#   scripts/setup.sh test    those, and every client and library the test
#                            suites use (make test), npm packages included
# Debian packages are installed with apt-get when run as root on Debian;
# otherwise the exact command is printed and the script fails. npm packages go
# into tests/clients/node_modules, the project's own folder.
set -eu
cd "$(dirname "$0")/.."

what=${1:-build}
build_packages="cmake make g++"
test_packages="python3 libgtest-dev libxml2-utils raptor2-utils python3-rdflib \
g++-mingw-w64-x86-64 wine64 man-db mandoc groff-base ca-certificates"
case $what in
  build) packages=$build_packages ;;
  test) packages="$build_packages $test_packages" ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if command -v dpkg-query >/dev/null 2>&1; then
  missing=
  for p in $packages; do installed "$p" || missing="$missing $p"; done
  # Node.js may come from elsewhere than Debian (with its own npm): only a
  # missing command asks for Debian's.
  if [ "$what" = test ]; then
    command -v node >/dev/null 2>&1 || missing="$missing nodejs"
    command -v npm >/dev/null 2>&1 || missing="$missing npm"
  fi
  if [ -n "$missing" ]; then
    command="apt-get update && apt-get install -y --no-install-recommends$missing"
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
      echo "Installing Debian packages:$missing"
      export DEBIAN_FRONTEND=noninteractive
      apt-get update
      # shellcheck disable=SC2086
      apt-get install -y --no-install-recommends $missing
    else
      echo "Missing Debian packages:$missing" >&2
      echo "Install them as root with:" >&2
      echo "  $command" >&2
      exit 1
    fi
  fi
else
  for tool in cmake g++; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "Not a Debian system and $tool is missing: install the packages $packages with the system's tools" >&2
      exit 1
    fi
  done
  [ "$what" = build ] || echo "Not a Debian system: the test clients ($test_packages) are used where installed, skipped otherwise"
fi

# The Node clients of the tests, at the versions tests/clients/package-lock.json fixes.
if [ "$what" = test ] && [ -f tests/clients/package.json ]; then
  if [ ! -d tests/clients/node_modules ] || [ tests/clients/package-lock.json -nt tests/clients/node_modules ]; then
    if command -v npm >/dev/null 2>&1; then
      echo "Installing npm packages into tests/clients/node_modules (npm ci)"
      npm ci --prefix tests/clients --no-audit --no-fund
    else
      echo "npm is missing: the Node clients' checks will be skipped" >&2
    fi
  fi
fi
