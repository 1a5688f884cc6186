#!/usr/bin/env bash
# The gateway's whole job in under a minute: a Kivra server made with
# `kivra setup`, the gateway installed into it, pagesim as modem and paging
# company, three mails to pagers (and, when Debian's Exim is installed and
# the demo runs as root, a fourth over SMTP through an Exim of its own),
# vorpex run by the server until the mail is handled and stopped with its
# off switch, then what happened, last as the status page (kivra web)
# lists it.
#
#   tools/demo/demo.sh BUILD_DIR      (./run demo calls it after building)
#
# Set DEMO_KEEP=1 to keep the scratch directory.
set -euo pipefail
build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
bin=$build/bin
kit=$build/kit
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivra-demo.XXXXXX")
srv=$scratch/srv
data=$srv/data
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "${DEMO_KEEP:-0}" = 1 ]; then
    echo "(scratch directory kept: $scratch)"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
kivra() { "$bin/kivra" "$@"; }
# Waits up to $2 seconds until the server log holds a line matching $1.
wait_log() {
  local pattern=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -q -- "$pattern" "$data/kivra.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: timed out waiting for \"$pattern\"" >&2
  return 1
}
count_log() { grep -c -- "$1" "$data/kivra.log" 2>/dev/null || true; }

step "A Kivra server in $srv"
unset KIVRA_INI
kivra setup "$srv" --server "CN=Hub/O=Org" >/dev/null
export KIVRA_INI=$srv/kivra.ini
export KIVRA_LOCK_DIR=$scratch/lock KIVRA_DEVICE_DIR=$scratch/dev
# The serial port's UUCP-style lock (LCK..NAME) goes beside the others
# instead of /var/lock, so that the demo leaves nothing behind.
export KIVRA_UUCP_LOCK_DIR=$scratch/lock
mkdir -p "$KIVRA_LOCK_DIR" "$KIVRA_DEVICE_DIR"

if [ -x "$kit/install.exe" ]; then
  step "Installing the gateway from the kit with install"
  (cd "$kit" && env -u KIVRA_INI PATH="$srv:/usr/bin:/bin" ./install.exe <<<$'n\nn\n') |
    tail -n 3
  kivra design refresh NAMES >/dev/null
else
  step "Putting the kit's files where install puts them"
  cp "$bin/vorpex" "$srv/\$Vorpex.EXE"
  cp "$kit"/*.TAP "$kit/PageLog.KVT" "$data/"
  kivra design refresh NAMES "$kit/PageForm.KVT" >/dev/null
  kivra ini set Servertasks "$(kivra ini get Servertasks),VORPEX" >/dev/null
fi
echo "Servertasks=$(kivra ini get Servertasks)"

step "pagesim answers as modem and paging company on COM1, 7E1 (PIN 5550666 is refused)"
"$bin/pagesim" --device-dir "$KIVRA_DEVICE_DIR" --port COM1 --connect-delay 300 --parity even \
  --company --pages "$scratch/pages.jsonl" --reject-pin 5550666 >"$scratch/pagesim.out" 2>&1 &
pids+=($!)
for ((i = 0; i < 50; i++)); do grep -q '^ready' "$scratch/pagesim.out" && break; sleep 0.1; done
cat "$scratch/pagesim.out"

step "Address book: people, the pager domain, one gateway and one paging service"
kivra doc create NAMES --form Person "FullName=Ann Lee" MailFile=ann.box >/dev/null
kivra doc create NAMES --form Person "FullName=Pat Admin" MailFile=admin.box >/dev/null
kivra doc create NAMES --form Domain DomainName=sky.pager MailFile=sky.box >/dev/null
gateway=$(kivra doc create NAMES --form "Pager Gateway Settings" PagerServer=Hub \
  "PagerAdmin=Pat Admin" "PagerPoll#=2")
# TAP's usual 7E1; the pseudo-terminal cannot do it, so the gateway makes
# the parity bit itself.
kivra doc create NAMES --form "Pager Svc Settings" --parent "$gateway" PagerDomain=sky.pager \
  PagerMailFile=sky.box PagerPhone=5551234 "PagerBaudVal#=9600" "PagerBitsVal#=7" \
  PagerParity=EVEN PagerPersonOK=YES >/dev/null
# 5550002 is a numeric pager that shows the subject alone.
kivra doc create NAMES --form "Pager PIN Settings" PagerPIN=5550002 "PagerTypeVal#=2" \
  "PagerContentVal#=2" >/dev/null
kivra view NAMES "Pager Gateway"

step "The server starts (router and vorpex)"
(cd "$srv" && exec ./kserver.exe) >"$scratch/kserver.out" 2>&1 &
pids+=($!)
wait_log "VORPEX: Service sky.pager loaded" 20
grep -h 'VORPEX' "$data/kivra.log" | cut -c22-

step "Ann Lee sends three mails"
kivra mail send --from "Ann Lee" --to 5550001@sky.pager --subject "Call home" \
  --body "The meeting moved to 3 pm." --receipt --route | head -n 1
kivra mail send --from "Ann Lee" --to 555-0002@sky.pager --subject "555-0199" --route | head -n 1
kivra mail send --from "Ann Lee" --to 5550666@sky.pager --subject "Lost pager" --receipt \
  --route | head -n 1

pages=3
if [ "$(id -u)" = 0 ] && [ -x /usr/sbin/exim4 ] && getent passwd nobody >/dev/null; then
  step "Kim Park mails 5550003@pager.example over SMTP (Exim on 127.0.0.1 pipes it into kivra deliver)"
  mta=$scratch/mta
  mkdir -p "$mta"/{spool,log,Maildir}
  chmod o+x "$scratch" "$srv" "$mta"
  chown nobody:nogroup "$mta"/{spool,log,Maildir} "$data" "$data/mail.box"
  chmod o+r "$KIVRA_INI"
  install -m 755 "$bin/kivra" "$mta/kivra"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  sed -e "s|@DIR@|$mta|g" -e "s|@PORT@|$port|g" -e "s|@USER@|nobody|g" -e "s|@GROUP@|nogroup|g" \
    -e "s|@KIVRA@|$mta/kivra|g" -e "s|@INI@|$KIVRA_INI|g" \
    "$(dirname "$0")/../testing/mta/exim.conf.in" >"$mta/exim.conf"
  /usr/sbin/exim4 -C "$mta/exim.conf" -bdf -q1s >"$mta/exim.out" 2>&1 &
  pids+=($!)
  kivra doc create NAMES --form Domain DomainName=pager.example MailFile=sky.box >/dev/null
  for ((i = 0; i < 50; i++)); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.1
  done
  python3 - "$port" <<'PY'
import smtplib, sys
from email.message import EmailMessage
m = EmailMessage()
m["From"], m["To"], m["Subject"] = "Kim Park <kim@outside.example>", "5550003@pager.example", "Grüße aus Köln"
m.set_content("Zug hat 5 € Verspätung – bis gleich.")
with smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=30) as smtp:
    smtp.send_message(m)
print("  sent: From Kim Park <kim@outside.example>, Subject \"Grüße aus Köln\"")
PY
  pages=4
fi

step "vorpex pages them"
for ((i = 0; i < 400; i++)); do
  n=$(( $(count_log "Page successfully sent") + $(count_log "Unable to send page") ))
  [ "$n" -ge "$pages" ] && break
  sleep 0.1
done
grep -E 'VORPEX: (Page successfully sent|Unable to send page)' "$data/kivra.log" | cut -c22-
echo "Off switch: PagerOnOff=Yes"
kivra doc set NAMES "$gateway" PagerOnOff=Yes >/dev/null
wait_log "VORPEX: Pager Gateway Version 1.12 shutdown" 30
kivra route >/dev/null
sed -n '/Service sky.pager unloaded/,$p' "$data/kivra.log" | grep 'VORPEX' | cut -c22-

step "What the paging company received"
python3 - "$scratch/pages.jsonl" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    p = json.loads(line)
    print(f"  call {p['call']}  PIN {p['pin']:<8} {p['text']!r}  at {p['time']}")
PY

step "Each recipient at the router"
python3 - "$bin/kivra" <<'PY'
import json, subprocess, sys
out = subprocess.run([sys.argv[1], "mail", "list", "ann.box", "--json"], check=True,
                     capture_output=True, text=True).stdout
reported = {}
for line in out.splitlines():
    m = json.loads(line)
    if m["from"] != "Mail Router":
        continue
    for row in m["body"].splitlines():
        row = row.strip()
        if "@sky.pager" not in row:
            continue
        address, _, reason = row.partition(": ")
        reported[address] = f"failed: {reason}" if reason else "delivered (receipt sent)"
for address in ["5550001@sky.pager", "555-0002@sky.pager", "5550666@sky.pager"]:
    print(f"  {address:<20} {reported.get(address, 'delivered (no receipt asked)')}")
PY
echo "  mail left in sky.box: $(kivra mail list sky.box | wc -l) message(s)"

step "The page log"
kivra doc list PageLog.kvd --json | python3 -c '
import json, sys
for line in sys.stdin:
    items = json.loads(line)["items"]
    form = items.pop("Form", "")
    print("  " + form + ": " + ", ".join(f"{k}={v}" for k, v in items.items()))'

step "The confirmation mail Ann Lee got"
id=$(kivra mail list ann.box --json | python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    if m["subject"].startswith("Message Transmitted Successfully"):
        print(m["id"]); break')
kivra mail show ann.box "$id" | sed 's/^/  /'

step "Stopping the server"
kill -TERM "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true

step "The status page (kivra web, read-only)"
"$bin/kivra" web --listen 127.0.0.1:0 >"$scratch/web.out" 2>&1 &
web=$!
url=
for ((i = 0; i < 50; i++)); do
  url=$(sed -n 's/^kivra web: serving //p' "$scratch/web.out")
  [ -n "$url" ] && break
  sleep 0.1
done
if [ -n "$url" ]; then
  python3 - "$url" <<'PY'
import html, re, sys, urllib.request
page = urllib.request.urlopen(sys.argv[1] + "pages").read().decode()
body = page[page.index('<table id="pages">'):]
for row in re.findall(r"<tr data-outcome.*?</tr>", body):
    cells = [html.unescape(re.sub(r"<[^>]+>", " ", c)).split() for c in re.findall(r"<td[^>]*>(.*?)</td>", row)]
    time, service, pin, sender = (" ".join(c) for c in cells[:4])
    print(f"  {time}  {service:<10} {pin:<9} {sender:<12} {' '.join(cells[6])}")
PY
fi
kill -TERM "$web" 2>/dev/null || true
wait "$web" 2>/dev/null || true
if [ "${DEMO_KEEP:-0}" = 1 ]; then
  echo "This server stays (DEMO_KEEP=1). Its status page, in a browser on this machine:"
  echo "  KIVRA_INI=$srv/kivra.ini $bin/kivra web"
  echo "  then open http://127.0.0.1:8025/"
else
  echo "The demo removes this server now. To look at its status page in a browser, run the"
  echo "demo with DEMO_KEEP=1 (./run demo does too: DEMO_KEEP=1 ./run demo), then:"
  echo "  KIVRA_INI=<the kept directory>/srv/kivra.ini $bin/kivra web"
  echo "  and open http://127.0.0.1:8025/"
fi
echo "done"
