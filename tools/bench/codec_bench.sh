#!/usr/bin/env bash
# Side-by-side speed of gwcomp and the classic ncompress tool, in one run:
# rounds interleave the programs, every figure is a median, and an A/A
# control (ncompress against itself) shows how much the machine wobbles.
# The files lie on a memory file system (/dev/shm) where there is one.
# Usage: codec_bench.sh BUILD_DIR [ROUNDS]
#   GWCOMP_B=PATH  also times a second gwcomp (another build) in each round;
#                  column gw/B is the first one's time over the second's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
gwcomp=$build/bin/gwcomp
[ -x "$gwcomp" ] || { echo "codec_bench: $gwcomp is not built" >&2; exit 1; }
command -v compress >/dev/null || { echo "codec_bench: ncompress is not installed" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "codec_bench: sqlite3 is not installed" >&2; exit 1; }
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/codec_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
sqlite3 "$work/db" <"$here/codec_bench_db.sql"
python3 - "$gwcomp" "$work" "$rounds" "${GWCOMP_B:-}" <<'PY'
import os, random, statistics, sys, time

gwcomp, work, rounds, gwcomp_b = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
rng = random.Random(20261222)

def make_text(size):
    words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(1, 10)))
             for _ in range(20000)]
    out, n = [], 0
    while n < size:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 14))) + '\n'
        out.append(line); n += len(line)
    return ''.join(out).encode()[:size]

def make_binaries(size):
    # Real executables and libraries of this machine, in a fixed order.
    data = bytearray()
    for d in ('/usr/bin', '/usr/lib/x86_64-linux-gnu'):
        for name in sorted(os.listdir(d)):
            p = os.path.join(d, name)
            if os.path.isfile(p) and not os.path.islink(p):
                try:
                    with open(p, 'rb') as f:
                        data += f.read(size - len(data))
                except OSError:
                    pass
            if len(data) >= size:
                return bytes(data)
    return bytes(data)

text = make_text(20 << 20)
binaries = make_binaries(40 << 20)
with open(os.path.join(work, 'db'), 'rb') as f:
    database = f.read()
# Many small files: 4 KB slices of the text and of the binaries, in turn.
small = [(text if i % 2 == 0 else binaries)[i * 65536:i * 65536 + 4096] for i in range(200)]
corpora = {
    'text 20 MB': [text],
    'binaries 40 MB': [binaries],
    'random 10 MB': [rng.randbytes(10 << 20)],
    'one byte 10 MB': [b'\x41' * (10 << 20)],
    f'database {len(database) / 1e6:.1f} MB': [database],
    '200 files 4 KB': small,
}

inputs = {}
for i, (label, datas) in enumerate(corpora.items()):
    paths = []
    for j, data in enumerate(datas):
        p = os.path.join(work, f'in{i}_{j}')
        with open(p, 'wb') as f:
            f.write(data)
        paths.append(p)
    inputs[label] = paths

# Every program is started the same way and timed from its start to its
# end, one process per file. gwcomp opens, truncates and closes its files
# itself; ncompress's redirections are opened by the started process and
# closed when it ends, so both are timed from opening their files to
# closing them. (Closing a file that was truncated and written anew can wait
# for the file system to start writing it out.)
def spawn(argv, stdin=None, stdout=os.devnull):
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    if stdin:
        actions.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    # compress answers 2 when its output is not smaller than its input.
    if code != 0 and not (argv[0] == 'compress' and code == 2):
        sys.exit(f'codec_bench: {" ".join(argv)} ended with status {code}')

def timed(run, paths, suffix):
    t = time.perf_counter()
    for p in paths:
        run(p, p + suffix)
    return time.perf_counter() - t

def nc_compress(p, dst): spawn(['compress', '-cf', '-b', '16'], p, dst)
def nc_decompress(p, dst): spawn(['compress', '-dc'], p, dst)
def gw_compress(p, dst): spawn([gwcomp, p, dst, 'COMPRESS'])
def gw_decompress(p, dst): spawn([gwcomp, p, dst, 'DECOMPRESS'])
def gwb_compress(p, dst): spawn([gwcomp_b, p, dst, 'COMPRESS'])
def gwb_decompress(p, dst): spawn([gwcomp_b, p, dst, 'DECOMPRESS'])

programs = [('gw', gw_compress, gw_decompress), ('nc', nc_compress, nc_decompress),
            ('nc2', nc_compress, nc_decompress)]
if gwcomp_b:
    programs.insert(1, ('gwb', gwb_compress, gwb_decompress))

def read(p):
    with open(p, 'rb') as f:
        return f.read()

times = {}
failed = False
for r in range(rounds):
    for label, paths in inputs.items():
        for name, comp, _ in programs:
            times.setdefault((label, 'c', name), []).append(timed(comp, paths, f'.{name}.Z'))
        # Every decoder reads the files that ncompress made.
        zpaths = [p + '.nc.Z' for p in paths]
        for name, _, decomp in programs:
            times.setdefault((label, 'd', name), []).append(timed(decomp, zpaths, f'.{name}.out'))
        if r == 0:
            for p in paths:
                plain = read(p)
                if read(p + '.nc.Z.gw.out') != plain:
                    print(f'{label}: gwcomp did not restore {p}'); failed = True
                spawn(['compress', '-dc'], p + '.gw.Z', p + '.back')
                if read(p + '.back') != plain:
                    print(f'{label}: compress -dc did not restore gwcomp output of {p}'); failed = True
                if gwcomp_b and read(p + '.gwb.Z') != read(p + '.gw.Z'):
                    print(f'{label}: the two gwcomp builds wrote different streams'); failed = True

print(f'{rounds} interleaved rounds on {os.path.dirname(work)}, medians in ms; '
      'ratio = ncompress / gwcomp (above 1: gwcomp faster); A/A = ncompress / ncompress')
extra = f' {"B":>8} {"gw/B":>6}' if gwcomp_b else ''
print(f'{"file":16} {"dir":10} {"gwcomp":>8} {"ncompress":>10} {"ratio":>6} {"A/A":>6}{extra}')
ratios = []
for label in inputs:
    for d, name in (('c', 'compress'), ('d', 'decompress')):
        med = {p[0]: statistics.median(times[(label, d, p[0])]) * 1000 for p in programs}
        ratio, aa = med['nc'] / med['gw'], med['nc2'] / med['nc']
        ratios.append((ratio, f'{label} {name}'))
        line = f'{label:16} {name:10} {med["gw"]:8.1f} {med["nc"]:10.1f} {ratio:6.2f} {aa:6.2f}'
        if gwcomp_b:
            line += f' {med["gwb"]:8.1f} {med["gw"] / med["gwb"]:6.2f}'
        print(line)
low, where = min(ratios)
print(f'lowest ratio {low:.2f} ({where})')
slower = [w for r, w in ratios if r < 1.0]
if slower:
    print('gwcomp slower on: ' + ', '.join(slower))
sys.exit(1 if failed else 0)
PY
