#!/usr/bin/env bash
# Fetches the released sources of the Windows build's C libraries from Debian's own source
# packages and unpacks them, with Debian's patches applied, into DIR (default
# build/windows-sources): GLEW (glew) and libpng (libpng1.6). The Windows build compiles them
# statically (cmake/WindowsDependencies.cmake); nothing of them enters the tree.
#
# apt is pointed at a deb-src list and a package state of its own under DIR, derived from the
# machine's Debian archive entries, so the system's apt configuration is neither read for
# sources nor changed. Usage: scripts/windows-sources.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$(realpath -m "${1:-build/windows-sources}")
packages=(glew libpng1.6)

# Unpacked trees are kept between runs; the stamp names the package versions they came from.
stamp="$dir/unpacked.stamp"
if [ -f "$stamp" ]; then
    all=1
    for p in "${packages[@]}"; do grep -q "^$p " "$stamp" || all=0; done
    if ((all)); then
        echo "windows sources: $(tr '\n' ' ' < "$stamp")(kept in $dir)"
        exit 0
    fi
fi

apt_dir="$dir/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"

# deb-src entries for the machine's Debian release, from its own "deb" entries (deb822 .sources
# files or one-line lists) whose suites belong to that release.
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
list="$apt_dir/sources.list.d/debian-src.sources"
: > "$list"
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
    awk -v codename="$codename" '
        function flush() {
            if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
                n = split(suites, s, " "); keep = ""
                for (i = 1; i <= n; i++)
                    if (s[i] == codename || index(s[i], codename "-") == 1) keep = keep " " s[i]
                if (keep != "") {
                    print "Types: deb-src"; print "URIs: " uris; print "Suites:" keep
                    print "Components: " comps
                    if (signed != "") print "Signed-By: " signed
                    print ""
                }
            }
            types = uris = suites = comps = signed = ""
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { flush(); next }
        { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ /, "")
          if (key == "Types") types = $0; else if (key == "URIs") uris = $0
          else if (key == "Suites") suites = $0; else if (key == "Components") comps = $0
          else if (key == "Signed-By") signed = $0 }
        END { flush() }' "$f" >> "$list"
done
oneline="$apt_dir/sources.list"
: > "$oneline"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" '
        $1 == "deb" {
            i = 2; opts = ""
            if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i " "; i++ }
            suite = $(i + 1)
            if (suite == codename || index(suite, codename "-") == 1) { $1 = "deb-src"; print }
        }' "$f" >> "$oneline"
done
if [ ! -s "$list" ] && [ ! -s "$oneline" ]; then
    echo "deb-src http://deb.debian.org/debian $codename main" > "$oneline"
fi

apt_options=(
    -o "Dir::Etc::SourceList=$oneline"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
)
# apt's download user cannot write into a build tree of root's; root downloads itself.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")
echo "windows sources: apt-get update (deb-src list in $apt_dir)"
apt-get "${apt_options[@]}" update -qq

for p in "${packages[@]}"; do
    rm -rf "$dir/$p"
    mkdir -p "$dir/$p"
    # apt-get source unpacks with dpkg-source, which applies Debian's patches. The newest
    # version first (updates, security); when a mirror lists a version it does not serve, the
    # one of the release itself.
    fetched=0
    for wanted in "$p" "$p/$codename"; do
        if (cd "$dir/$p" && apt-get "${apt_options[@]}" source -qq "$wanted" > unpack.log 2>&1); then
            fetched=1
            break
        fi
        find "$dir/$p" -mindepth 1 -not -name unpack.log -delete
    done
    if ((!fetched)); then
        cat "$dir/$p/unpack.log" >&2
        echo "windows sources: cannot fetch the source package $p" >&2
        exit 1
    fi
done

: > "$stamp.new"
for p in "${packages[@]}"; do
    version=$(cd "$dir/$p" && ls -1 ./*.dsc | sed -E 's|^\./[^_]+_(.*)\.dsc$|\1|')
    tree=$(find "$dir/$p" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    # A fixed name for the unpacked tree, whatever version it carries.
    ln -sfn "$(basename "$tree")" "$dir/$p/source"
    echo "$p $version" >> "$stamp.new"
done
mv "$stamp.new" "$stamp"
echo "windows sources: $(tr '\n' ' ' < "$stamp")(in $dir)"
