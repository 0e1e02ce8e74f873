#!/usr/bin/env bash
# Builds the portable Linux package: a tar.gz whose one folder "tirvel/" runs from anywhere on a system with the
# program's libraries (see README.md). Given a minisign secret key it also writes the package's signature and the
# update manifest "latest.json" that the update server offers.
#
#   scripts/package.sh --binary build/tirvel --out build/package [--views build/tirvel-views]
#       [--version 26.5.10] [--key release.key --url-base https://updates.example/download] [--notes "…"]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

binary="$root/build/tirvel" views="" out="$root/build/package" key="" url_base="" notes=""
version=$(sed -n 's/^project(tirvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
while [[ $# -gt 0 ]]; do
    case "$1" in
        --binary) binary=$2 ;;
        --views) views=$2 ;;
        --out) out=$2 ;;
        --version) version=$2 ;;
        --key) key=$2 ;;
        --url-base) url_base=$2 ;;
        --notes) notes=$2 ;;
        *) echo "package: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
# The view host lives beside the program.
views=${views:-$(dirname "$binary")/tirvel-views}
if [[ -n $key && -z $url_base ]]; then echo "package: --key needs --url-base (where the package will be served)" >&2; exit 2; fi

platform="linux-$(uname -m)"
name="tirvel-$version-$platform.tar.gz"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/tirvel" "$out"
install -m 0755 "$binary" "$stage/tirvel/tirvel"
install -m 0755 "$views" "$stage/tirvel/tirvel-views"
strip --strip-debug "$stage/tirvel/tirvel" "$stage/tirvel/tirvel-views"
install -m 0644 "$root/packaging/tirvel.desktop" "$stage/tirvel/tirvel.desktop"
install -m 0644 "$root/web/public/favicon.svg" "$stage/tirvel/tirvel.svg"
# The marker that lets the updater replace this folder as a whole.
echo "Tirvel $version, portable: the updater replaces this folder." > "$stage/tirvel/.tirvel-portable"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" -czf "$out/$name" tirvel
echo "$out/$name"

[[ -n $key ]] || exit 0
rm -f "$out/$name.minisig"
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" -t "tirvel $version $platform" >/dev/null
PACKAGE_VERSION=$version PACKAGE_NOTES=$notes PACKAGE_PLATFORM=$platform PACKAGE_URL="${url_base%/}/$name" \
PACKAGE_SIGNATURE=$(base64 -w0 "$out/$name.minisig") node -e '
    const e = process.env;
    const manifest = {
      version: e.PACKAGE_VERSION,
      notes: e.PACKAGE_NOTES || null,
      pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
      platforms: { [e.PACKAGE_PLATFORM]: { url: e.PACKAGE_URL, signature: e.PACKAGE_SIGNATURE } },
    };
    process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
' > "$out/latest.json"
echo "$out/$name.minisig"
echo "$out/latest.json"
