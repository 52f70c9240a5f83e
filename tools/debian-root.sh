# Sourced by tools/debian-root, packaging/try-on-debian and .ci/run: a
# minimal Debian root of a given release, made from Debian's archive with
# debootstrap, and commands run in it with chroot, as Debian's own build tools
# (sbuild, pbuilder) build in clean roots. Run as root.
#
#   debian_root_make RELEASE DIR [PACKAGES]
#                                  makes DIR a root of RELEASE where it is not one yet
#                                  (with PACKAGES, comma-separated, besides the minimal set)
#   debian_root_pristine RELEASE DIR
#                                  makes DIR a fresh root of RELEASE with build-essential
#                                  alone, as Debian's build machines start, copied from
#                                  one kept for the purpose
#   debian_root_enter DIR          mounts what commands in it need, undone on exit
#   debian_root_run DIR COMMAND... runs a command in it, as root, with a clean environment
#   debian_root_leave              ends what still runs in it and undoes the mounts
#
# A root is made in DIR.part and moved to DIR only once it is whole, so that DIR
# is always a whole root; a DIR.part left by a run that was stopped is made anew.

# Where the roots are kept between runs, one folder per release: a place the
# machine keeps (not /tmp), outside any clone.
debian_root_cache=${DEBIAN_ROOT_CACHE:-/var/cache/arcade-debian-roots}
debian_root_mirror=${DEBIAN_ROOT_MIRROR:-http://deb.debian.org/debian}

. "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

# The root entered and what was mounted in it, undone in the reverse order.
debian_root_entered=""
debian_root_mounts=()

# debian_root_mounts_under DIR: the mount points at or under DIR, deepest first.
debian_root_mounts_under() {
    awk -v d="$1" '$5 == d || index($5, d "/") == 1 {print $5}' /proc/self/mountinfo | sort -r
}
# debian_root_unmount_under DIR: undoes every mount at or under DIR, deepest first.
debian_root_unmount_under() {
    local dir m
    dir=$(realpath -m "$1")
    debian_root_mounts_under "$dir" | while read -r m; do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
}

# debian_root_remove DIR: removes a root, with nothing mounted in it any more
# (and never crossing into another file system, should an unmount have failed).
debian_root_remove() {
    [ -e "$1" ] || return 0
    debian_root_unmount_under "$1"
    if [ -n "$(debian_root_mounts_under "$(realpath -m "$1")")" ]; then
        echo "debian-root: something is still mounted under $1: not removing it" >&2
        return 1
    fi
    rm -rf --one-file-system -- "$1"
}

# debian_root_make RELEASE DIR [PACKAGES]
debian_root_make() {
    local release=$1 dir part include=()
    [ -z "${3:-}" ] || include=("--include=$3")
    dir=$(realpath -m "$2")
    part="$dir.part"
    [ "$(id -u)" -eq 0 ] || { echo "debian-root: making a root needs root" >&2; return 1; }
    if [ -e "$dir/etc/debian_version" ]; then
        return 0
    fi
    if [ -e "$dir" ]; then
        echo "debian-root: $dir is not a whole root: making it anew"
        debian_root_remove "$dir"
    fi
    if [ -e "$part" ]; then
        echo "debian-root: removing $part, left half-made"
        debian_root_remove "$part"
    fi
    need "${root_packages[@]}"
    echo "debian-root: making a minimal Debian $release root in $dir (debootstrap)"
    mkdir -p "$(dirname "$dir")"
    if ! debootstrap --variant=minbase "${include[@]}" "$release" "$part" "$debian_root_mirror" >"$part.log" 2>&1; then
        tail -n 20 "$part.log" >&2
        [ -e "$part/debootstrap/debootstrap.log" ] && tail -n 20 "$part/debootstrap/debootstrap.log" >&2
        echo "debian-root: debootstrap of $release failed" >&2
        debian_root_remove "$part"
        return 1
    fi
    rm -f "$part.log"
    mv "$part" "$dir"
}

# debian_root_pristine RELEASE DIR
debian_root_pristine() {
    local kept="$debian_root_cache/$1-build-essential"
    debian_root_make "$1" "$kept" build-essential
    debian_root_remove "$2"
    mkdir -p "$(dirname "$2")"
    cp -a "$kept" "$2"
}

debian_root_mount() {
    mount "$@"
    debian_root_mounts+=("${@: -1}")
}

# debian_root_enter DIR: mounts /proc, /sys, /dev (with this machine's
# /dev/pts and a /dev/shm of the root's own) and the X server socket folder of this machine, so that
# programs in the root reach X servers started here and X servers started in
# it do not take a display that one here already has. Set an EXIT trap that
# calls debian_root_leave (the caller's; it is not set here, so as to keep any
# trap of the caller's).
debian_root_enter() {
    local dir
    dir=$(realpath "$1")
    [ -z "$debian_root_entered" ] || { echo "debian-root: $debian_root_entered is entered already" >&2; return 1; }
    debian_root_entered=$dir
    debian_root_mount -t proc proc "$dir/proc"
    debian_root_mount -t sysfs -o ro sysfs "$dir/sys"
    debian_root_mount --bind /dev "$dir/dev"
    mount --make-rslave "$dir/dev"
    debian_root_mount --bind /dev/pts "$dir/dev/pts"
    debian_root_mount -t tmpfs -o mode=1777,nosuid,nodev shm "$dir/dev/shm"
    mkdir -p /tmp/.X11-unix "$dir/tmp/.X11-unix"
    chmod 1777 /tmp/.X11-unix
    debian_root_mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
    mount --make-rslave "$dir/tmp/.X11-unix"
    # Names and addresses as this machine has them, for apt.
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
    # A package install stopped half-way in an earlier run is finished first.
    debian_root_run "$dir" dpkg --configure -a >/dev/null
}

# debian_root_run DIR COMMAND...: as root, in a clean environment with the
# usual search path, the games folders included.
debian_root_run() {
    local dir=$1
    shift
    chroot "$dir" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/games:/usr/games \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} "$@"
}

# debian_root_leave: ends every process that still has the root as its root
# (SIGTERM, then SIGKILL), then undoes the mounts. Safe to call more than once.
debian_root_leave() {
    local dir=$debian_root_entered pids p i
    [ -n "$dir" ] || return 0
    for i in 1 2 3 4 5 6 7 8 9 10 11; do
        pids=()
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2>/dev/null)" = "$dir" ] && pids+=("${p#/proc/}")
        done
        [ ${#pids[@]} -eq 0 ] && break
        if [ "$i" -eq 1 ]; then kill -TERM "${pids[@]}" 2>/dev/null || true
        elif [ "$i" -eq 11 ]; then kill -KILL "${pids[@]}" 2>/dev/null || true
        fi
        sleep 0.5
    done
    for ((i = ${#debian_root_mounts[@]} - 1; i >= 0; i--)); do
        umount "${debian_root_mounts[i]}" 2>/dev/null || umount -l "${debian_root_mounts[i]}" || true
    done
    debian_root_mounts=()
    debian_root_entered=""
}
