#!/usr/bin/env bash
# The Debian package, end to end: built by cpack from this build, unpacked
# into a scratch root (dpkg-deb -x, no maintainer scripts run), and used from
# there as an administrator would: `kivra setup` makes a server, the kit's
# install.exe installs the gateway into it, `vorpex --check` judges the
# configuration. Also the unit, the logrotate snippet and the man pages.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivra-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/vorpex_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no package in $scratch/out"
deb=${debs[0]}
dpkg-deb -f "$deb" Depends | grep -q 'adduser' || fail "the package does not depend on adduser"
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -x -O "./$script" | sh -n || fail "$script is not sh"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/kivra usr/bin/kserver usr/bin/vorpex usr/bin/snpp usr/bin/pagesim usr/bin/gwcomp \
         'usr/libexec/vorpex/kit/install.exe' 'usr/libexec/vorpex/kit/$Vorpex.EXE' \
         usr/libexec/vorpex/kit/PageForm.KVT usr/lib/systemd/system/kserver.service \
         etc/logrotate.d/kivra usr/share/doc/vorpex/README.md usr/share/man/man8/kivra.8 \
         usr/share/man/man8/kserver.8 usr/share/man/man8/vorpex-install.8 \
         usr/share/man/man8/vorpex.8; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
[ "$(stat -c %a "$root/usr/libexec/vorpex/kit/PageForm.KVT")" = 644 ] ||
  fail "the kit's templates are not readable to the server's user"
grep -q '^\.TH KSERVER "8"' "$root/usr/share/man/man8/kserver.8" || fail "kserver.8 is no man page"

# The unit, with its program where this root has it.
if command -v systemd-analyze >/dev/null; then
  sed "s|^ExecStart=kserver\$|ExecStart=$root/usr/bin/kserver|" \
    "$root/usr/lib/systemd/system/kserver.service" >"$scratch/kserver.service"
  systemd-analyze verify --man=no "$scratch/kserver.service" 2>"$scratch/verify.err" ||
    { cat "$scratch/verify.err"; fail "systemd-analyze refuses the unit"; }
  [ ! -s "$scratch/verify.err" ] || { cat "$scratch/verify.err"; fail "the unit has warnings"; }
fi

# The logrotate snippet, rotating a scratch log as this user, without the
# reload (no service runs here).
if command -v logrotate >/dev/null; then
  mkdir "$scratch/logs"
  echo line >"$scratch/logs/kivra.log"
  sed -e "s|/var/lib/kivra/data/kivra.log|$scratch/logs/kivra.log|" \
      -e "s|kivra kivra|$(id -un) $(id -gn)|" -e "s|systemctl reload kserver.service|true|" \
      "$root/etc/logrotate.d/kivra" >"$scratch/logrotate.conf"
  logrotate -f -s "$scratch/logrotate.state" "$scratch/logrotate.conf" ||
    fail "logrotate refuses the snippet"
  [ "$(cat "$scratch/logs/kivra.log.1")" = line ] || fail "logrotate did not rotate kivra.log"
  [ "$(stat -c %a "$scratch/logs/kivra.log")" = 640 ] || fail "the new kivra.log is not 0640"
fi

# A server made with the packaged kivra, which links its programs in.
unset KIVRA_INI
srv=$scratch/srv
"$root/usr/bin/kivra" setup "$srv" >/dev/null
[ "$(readlink "$srv/kserver.exe")" = "$root/usr/bin/kserver" ] || fail "kserver.exe is not linked"
export KIVRA_INI=$srv/kivra.ini
kivra() { "$root/usr/bin/kivra" "$@"; }

# The gateway installed from the packaged kit, as the README says.
(cd "$root/usr/libexec/vorpex/kit" && env -u KIVRA_INI PATH="$srv:/usr/bin:/bin" ./install.exe \
  <<<$'n\nn\n') >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "install.exe failed"; }
[ -x "$srv/\$Vorpex.EXE" ] || fail "install.exe did not install \$Vorpex.EXE"
kivra ini get Servertasks | grep -qi vorpex || fail "VORPEX is not a server task"
kivra design refresh NAMES >/dev/null

# vorpex --check from the package: a server without a gateway document
# would not start; with one gateway and one service it would.
"$root/usr/bin/vorpex" --check --no-port >"$scratch/check.out" && fail "vorpex --check passed an empty server"
grep -q '^error: VORPEX: Pager Gateway configuration not found for server Hub' "$scratch/check.out" ||
  { cat "$scratch/check.out"; fail "vorpex --check did not say what is missing"; }
kivra doc create NAMES --form Person "FullName=Pat Admin" MailFile=admin.box >/dev/null
gateway=$(kivra doc create NAMES --form "Pager Gateway Settings" PagerServer=Hub "PagerAdmin=Pat Admin")
kivra doc create NAMES --form "Pager Svc Settings" --parent "$gateway" PagerDomain=sky.pager \
  PagerMailFile=sky.box PagerPhone=5551234 >/dev/null
"$root/usr/bin/vorpex" --check --no-port >"$scratch/check.out" ||
  { cat "$scratch/check.out"; fail "vorpex --check refused a good configuration"; }
[ ! -e "$srv/data/sky.box" ] || fail "vorpex --check made the mail file"

echo "package_test: ok ($(basename "$deb"))"
