# Sourced by ./play, ./run-tests, ./run-benchmarks and ./make-package:
# installs the Debian packages that a command needs and that are missing.

# Build tools, the library, the test framework.
build_packages=(cmake ninja-build g++ pkg-config liballegro4-dev libx11-dev libxrandr-dev libxinerama-dev libgtest-dev libpng-dev libxxhash-dev libpulse-dev)
# The virtual display and the scripted player.
display_packages=(xvfb libxtst-dev libxfixes-dev)
# The sessions that the games are tested in besides a bare X server: a
# Wayland compositor with XWayland, and an X window manager.
session_packages=(weston xwayland openbox)
# The private sound server that the tests play into, and its recorder.
sound_packages=(pulseaudio pulseaudio-utils)
# Asking the X server of DISPLAY whether it answers (xdpyinfo).
xcheck_packages=(x11-utils)
# Building and checking the Debian package (its build dependencies are
# those that debian/control names: need_build_deps).
package_packages=(dpkg-dev debhelper lintian desktop-file-utils appstream appstream-compose)
# Making Debian roots of other releases (tools/debian-root).
root_packages=(debootstrap debian-archive-keyring)

# need PACKAGE...: installs those of the packages that are not installed, with
# apt-get as root or through sudo; where neither can, prints the install line
# and exits with status 1.
need() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local line="apt-get install -y ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=(sudo)
        else
            echo "Missing packages: ${missing[*]}. Install them with:" >&2
            echo "  sudo apt-get update && sudo $line" >&2
            exit 1
        fi
    fi
    echo "Installing missing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq >/dev/null || true
    # Waits for another apt or dpkg that holds the lock, instead of failing.
    if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
            "${missing[@]}" >/dev/null; then
        echo "Installing failed. Try: sudo apt-get update && sudo $line" >&2
        exit 1
    fi
}

# need_build_deps DIR: installs the build dependencies that DIR/debian/control
# names and that are missing (as need does).
need_build_deps() {
    local missing
    missing=$(cd "$1" && dpkg-checkbuilddeps 2>&1) && return 0
    case "$missing" in
        *"Unmet build dependencies: "*) missing=${missing#*Unmet build dependencies: } ;;
        *) echo "$missing" >&2; exit 1 ;;
    esac
    # "pkgconf libgtest-dev <!nocheck>": the names alone.
    need $(echo "$missing" | sed 's/([^)]*)//g; s/<[^>]*>//g; s/\[[^]]*\]//g; s/ *| *[^ ]*//g')
}

# logged LOG COMMAND...: runs a command (a function too) with its output kept
# in LOG; where it fails, shows the end of LOG and exits with status 1.
logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "failed: $* (the whole log: $log)" >&2
        exit 1
    fi
}

# quietly COMMAND...: runs a command, showing its output only if it fails.
quietly() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "failed: $*" >&2
        exit 1
    fi
    rm -f "$log"
}
