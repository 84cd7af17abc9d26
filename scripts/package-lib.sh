# shellcheck shell=bash
# What scripts/package.sh and scripts/package-check.sh share; sourced from the project's root.

# The packages' version: the project's version from CMakeLists.txt and the commit,
# 1.0+g1234abc, with -dirty when the tree differs from the commit (untracked files included: the
# build picks up new sources by globbing). Without git, the project's version alone.
qor_version() {
    local version commit
    version=$(sed -n 's/^project([A-Za-z0-9_]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    if [ -z "$version" ]; then
        echo "package: no project VERSION in CMakeLists.txt" >&2
        return 1
    fi
    if commit=$(git rev-parse --short=7 HEAD 2> /dev/null); then
        version+="+g$commit"
        local changes
        changes=$(git status --porcelain --untracked-files=normal 2> /dev/null)
        [ -z "$changes" ] || version+="-dirty"
    fi
    echo "$version"
}

# The Debian packages that hold the shared libraries the given ELF files name in their NEEDED
# entries, one a line, sorted; as installed on this machine (ldconfig's cache, then dpkg -S).
qor_debian_packages() {
    local ldconfig=ldconfig
    command -v ldconfig > /dev/null 2>&1 || ldconfig=/sbin/ldconfig
    local cache
    cache=$("$ldconfig" -p)
    local file soname path owner
    for file in "$@"; do
        objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'
    done | sort -u | while read -r soname; do
        path=$(awk -v name="$soname" '$1 == name && /x86-64/ { print $NF; exit }' <<< "$cache")
        if [ -z "$path" ]; then
            echo "package: $soname, needed by $*, is not installed here" >&2
            return 1
        fi
        # Debian's merged /usr: dpkg knows a file by the path its package ships it at.
        owner=$(qor_dpkg_owner "$path" || qor_dpkg_owner "/usr$path" ||
            qor_dpkg_owner "$(readlink -f "$path")") || {
            echo "package: no Debian package holds $path ($soname)" >&2
            return 1
        }
        echo "$owner"
    done | sort -u
}

# The package that holds the file: from dpkg -S's "libglew2.2:amd64: /usr/lib/..." (or
# "a, b: path"), the first package without its architecture.
qor_dpkg_owner() {
    local line
    line=$(dpkg -S "$1" 2> /dev/null | grep -v '^diversion' | head -n 1) || return 1
    [ -n "$line" ] || return 1
    line=${line%%: /*}
    line=${line%%,*}
    echo "${line%%:*}"
}
