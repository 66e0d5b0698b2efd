#!/usr/bin/env bash
# Builds the dependency prefix of the Windows cross-build and prints its path.
#
#   scripts/win-deps.sh            # prints e.g. /var/cache/ostrakit/win-deps/3f0c…
#
# Everything comes from Debian: libcurl (static, Schannel), libzip (static),
# libsodium (static) and cpp-httplib (split by its own script, compiled,
# static) from their source packages (`apt-get source`),
# GoogleTest from /usr/src/googletest, zlib from libz-mingw-w64-dev, and the
# fmt and nlohmann headers from their -dev packages through the prefix's own
# include folder (a Windows build never sees /usr/include).
#
# The prefix lives outside the clone, under ${OSTRAKIT_WIN_DEPS_CACHE} (default
# /var/cache/ostrakit/win-deps), in a folder named after a hash of the package
# versions, the compiler and this script, so a warm run only computes the key.
# Build output goes to stderr and to build.log in the prefix.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/mingw-w64.cmake"
cache_root=${OSTRAKIT_WIN_DEPS_CACHE:-/var/cache/ostrakit/win-deps}
jobs=${OSTRAKIT_JOBS:-$(nproc)}

say() { printf 'win-deps: %s\n' "$*" >&2; }

# Debian packages this script needs; installed when missing.
needed=(mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev googletest
        libfmt-dev nlohmann-json3-dev cmake ninja-build autoconf automake libtool python3)
missing=()
for p in "${needed[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *'ok installed' ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  apt-get install -y "${missing[@]}" >&2
fi

installed() { dpkg-query -W -f='${Version}' "$1"; }
# The source versions behind the binary packages' candidates (a binNMU adds
# +bN), in one apt-cache call: loading the package cache takes a second.
source_versions() {
  read -r curl_v zip_v httplib_v sodium_v < <(
    apt-cache policy libcurl4-openssl-dev libzip-dev libcpp-httplib-dev libsodium-dev 2>/dev/null |
      awk '/Candidate:/ { v = $2; sub(/\+b[0-9]+$/, "", v); printf "%s ", v }'; echo)
}
source_versions
if [[ -z ${sodium_v:-} || $curl_v == "(none)" || $zip_v == "(none)" || $httplib_v == "(none)" ||
      $sodium_v == "(none)" ]]; then
  say "package lists incomplete; apt-get update"
  apt-get update >&2
  source_versions
fi

versions="curl=$curl_v
libzip=$zip_v
cpp-httplib=$httplib_v
libsodium=$sodium_v
googletest=$(installed googletest)
zlib=$(installed libz-mingw-w64-dev)
gcc=$(installed g++-mingw-w64-x86-64-posix)
fmt=$(installed libfmt-dev)
nlohmann=$(installed nlohmann-json3-dev)
recipe=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)"
key=$(printf '%s\n' "$versions" | sha256sum | cut -c1-20)
prefix="$cache_root/$key"

if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9
if [[ -f $prefix/.complete ]]; then  # another run built it while we waited
  echo "$prefix"
  exit 0
fi

say "building $prefix"
printf '%s\n' "$versions" | sed 's/^/win-deps:   /' >&2
work=$(mktemp -d "$cache_root/.work-XXXXXX")
stage="$work/prefix"
trap 'rm -rf "$work"' EXIT
mkdir -p "$stage"
log="$work/build.log"

run() {  # runs a build step, its output in the log; the log's tail on failure
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $*"
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# Source packages: a deb-src entry made from the machine's Debian sources.
if [[ $(apt-cache showsrc curl 2>/dev/null) != *'Package: curl'* ]]; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/ostrakit-deb-src.sources
  elif [[ -f /etc/apt/sources.list ]]; then
    sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/ostrakit-deb-src.list
  else
    say "no Debian sources file to derive a deb-src entry from"
    exit 1
  fi
  say "added a deb-src entry; apt-get update"
  apt-get update >&2
fi

cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$stage" -DOSTRAKIT_WIN_DEPS="$stage")

(
  cd "$work"
  start=$SECONDS
  run apt-get source --only-source "curl=$curl_v" "libzip=$zip_v" "cpp-httplib=$httplib_v" \
    "libsodium=$sodium_v"

  say "curl $curl_v (static, Schannel)"
  run cmake -S "$work"/curl-*/ -B "$work/build-curl" "${cmake_cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DENABLE_UNICODE=ON -DUSE_WIN32_IDN=ON -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON \
    -DENABLE_MANUAL=OFF -DBUILD_TESTING=OFF -DBUILD_CURL_EXE=OFF
  run cmake --build "$work/build-curl" -j "$jobs" --target install

  say "libzip $zip_v (static)"
  run cmake -S "$work"/libzip-*/ -B "$work/build-libzip" "${cmake_cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  run cmake --build "$work/build-libzip" -j "$jobs" --target install

  # libsodium builds with autotools (the source package carries no
  # configure script); configure picks the mingw flavour from --host.
  say "libsodium $sodium_v (static)"
  mkdir -p "$work/build-sodium"
  (
    cd "$work"/libsodium-*/
    run autoreconf -fi
    cd "$work/build-sodium"
    run "$work"/libsodium-*/configure --host=x86_64-w64-mingw32 --prefix="$stage" \
      --disable-shared --enable-static --disable-dependency-tracking \
      CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib
    run make -j "$jobs" install
  )
  mkdir -p "$stage/lib/cmake/sodium"
  cat >"$stage/lib/cmake/sodium/sodiumConfig.cmake" <<'EOF'
# libsodium, static, from the prefix.
if(NOT TARGET sodium::sodium)
  add_library(sodium::sodium STATIC IMPORTED)
  set_target_properties(sodium::sodium PROPERTIES
    IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/../../libsodium.a"
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include"
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1
    INTERFACE_LINK_LIBRARIES advapi32)
endif()
EOF

  say "GoogleTest $(installed googletest)"
  run cmake -S /usr/src/googletest -B "$work/build-gtest" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=OFF
  run cmake --build "$work/build-gtest" -j "$jobs" --target install

  # cpp-httplib split into its declarations and one compiled implementation
  # with the project's own script, as Debian builds it for Linux: the single
  # header would compile the whole library again in every file that includes it.
  say "cpp-httplib $httplib_v (split, static)"
  mkdir -p "$stage/include" "$stage/lib/cmake/httplib"
  run python3 "$(echo "$work"/cpp-httplib-*/split.py)" --out "$work/httplib-split"
  run x86_64-w64-mingw32-g++-posix -std=c++23 -O2 -DNDEBUG -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
    -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -I"$work/httplib-split" \
    -c "$work/httplib-split/httplib.cc" -o "$work/httplib-split/httplib.o"
  run x86_64-w64-mingw32-ar rcs "$stage/lib/libhttplib.a" "$work/httplib-split/httplib.o"
  run cp "$work/httplib-split/httplib.h" "$stage/include/httplib.h"
  cat >"$stage/lib/cmake/httplib/httplibConfig.cmake" <<'EOF'
# cpp-httplib, static, from the prefix: declarations in httplib.h, the
# implementation compiled once.
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib STATIC IMPORTED)
  set_target_properties(httplib::httplib PROPERTIES
    IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/../../libhttplib.a"
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include"
    INTERFACE_LINK_LIBRARIES ws2_32)
endif()
EOF

  # Header-only libraries: links in the prefix's include folder and package
  # files of our own (Debian's name /usr/include as their include folder).
  ln -s /usr/include/nlohmann "$stage/include/nlohmann"
  ln -s /usr/include/fmt "$stage/include/fmt"
  mkdir -p "$stage/lib/cmake/nlohmann_json" "$stage/lib/cmake/fmt"
  cat >"$stage/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'EOF'
# nlohmann/json, header only, from the prefix's include folder.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
EOF
  cat >"$stage/lib/cmake/fmt/fmtConfig.cmake" <<'EOF'
# fmt, header only, from the prefix's include folder.
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include"
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
EOF
  printf '%s\n' "$versions" >"$stage/versions.txt"
  say "built in $((SECONDS - start)) s"
)

cp "$log" "$stage/build.log"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "$prefix"
