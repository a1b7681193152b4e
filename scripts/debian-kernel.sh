# Sourced by the scripts that boot Debian's own kernel in QEMU: the kernel
# test and the guest for Wine's 32-bit side share one kernel package.
#   debian_kernel_package              the versioned package behind linux-image-amd64
#   debian_kernel_fetch DEST NAME...   DEST/vmlinuz and DEST/modules/NAME.ko for each NAME
# Needs apt (with root or sudo to refresh its lists) and dpkg-deb.

debian_kernel_package() {
  local package
  package=$(_debian_kernel_depends)
  if [[ -z $package ]]; then
    $(_debian_kernel_sudo) apt-get update -qq >/dev/null
    package=$(_debian_kernel_depends)
  fi
  [[ -n $package ]] || { echo "debian-kernel: apt knows no linux-image-amd64" >&2; return 1; }
  echo "$package"
}

_debian_kernel_depends() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1
}

_debian_kernel_sudo() { [[ $(id -u) -ne 0 ]] && echo sudo || true; }

debian_kernel_fetch() {
  local dest=$1 package download name patterns=()
  shift
  package=$(debian_kernel_package) || return 1
  echo "== kernel: fetching $package" >&2
  download=$(mktemp -d /tmp/pinlamp-kernel-fetch-XXXXXX)
  mkdir -p "$download/tree" "$download/kept/modules"
  # Lists older than the archive name a file it no longer has: refresh once.
  if ! (cd "$download" && apt-get download -q "$package" >log 2>&1) &&
    ! { $(_debian_kernel_sudo) apt-get update -qq >/dev/null &&
        (cd "$download" && apt-get download -q "$package" >log 2>&1); }; then
    cat "$download/log" >&2
    rm -rf "$download"
    return 1
  fi
  for name in "$@"; do patterns+=("*/$name.ko"); done
  dpkg-deb --fsys-tarfile "$download"/*.deb |
    tar -x -C "$download/tree" --wildcards './boot/vmlinuz-*' "${patterns[@]}"
  mv "$download"/tree/boot/vmlinuz-* "$download/kept/vmlinuz"
  find "$download/tree" -name '*.ko' -exec mv {} "$download/kept/modules/" \;
  if [[ $(ls "$download/kept/modules" | wc -l) -ne $# ]]; then
    echo "debian-kernel: $package lacks one of the modules $*" >&2
    rm -rf "$download"
    return 1
  fi
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$download/kept" "$dest"
  rm -rf "$download"
}
